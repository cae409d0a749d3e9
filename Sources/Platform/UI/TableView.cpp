/*
 * Implements a table that places rows from cached row tops, builds row views only for rows near
 * the visible part, and keeps a header at the top of what is in sight. reloadData asks
 * numberOfRows and heightOfRow again, rebuilds rowTops_ (each row's top, starting below the
 * header), trims the selection and resizes the table. layout then drops row views out of range and
 * materializes the rest, with cells from viewFor. The selection lives in selected_ and reaches row
 * views through setSelection, which also calls selectionDidChange. Clicks, navigation keys and
 * type-to-select all change it through selectRow or selectAndShow.
 */
#include "Platform/UI/TableView.h"

#include <algorithm>
#include <cmath>

#include "Platform/UI/AttributedString.h"
#include "Platform/UI/GraphicsContext.h"
#include "Platform/UI/KeyCode.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/StandardControlLook.h"
#include "Platform/UI/TextField.h"
#include "Platform/UI/Window.h"

namespace zevro::platform::ui {

namespace {

/// Column titles over the rows; the table keeps it at the top of what is
/// in sight.
class TableHeaderView final : public View {
public:
    // Holds a reference to the table that creates it in its constructor and keeps it in header_.
    explicit TableHeaderView(const TableView& table) : table_(table) {}
    bool isFlipped() const override { return true; }
    // Returning null means the header itself never takes a click.
    View* hitTest(Point) override { return nullptr; }
    void draw(const Rect&) override {
        GraphicsContext* gc = GraphicsContext::current();
        if (!gc) return;
        const ControlPalette palette = currentControlPalette();
        drawBarBackground(bounds());
        TextAttributes attributes;
        attributes.font = Font::system(11, FontWeight::semibold);
        attributes.color = palette.text;
        attributes.paragraph.lineBreak = ParagraphStyle::Break::truncateTail;
        // x runs across the columns. Each title is inset 6 points on both sides, with its width
        // clamped at 0. Every column but the last gets a 1-point separator at its right edge,
        // inset 4 points top and bottom.
        double x = 0;
        const auto& columns = table_.tableColumns();
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const double w = columnWidth(i);
            AttributedString title(columns[i].title, attributes);
            const double h = title.size().height;
            title.draw(Rect(x + 6, bounds().midY() - h / 2, std::max(0.0, w - 12), h));
            if (i + 1 < columns.size()) {
                gc->setFill(palette.border);
                gc->fillRect(Rect(x + w - 1, 4, 1, bounds().size.height - 8));
            }
            x += w;
        }
    }
    // Set by the table to columnWidths()[i], so titles line up with the cells under uniform
    // resizing too.
    std::function<double(std::size_t)> columnWidth;

private:
    const TableView& table_;
};

// Depth-first search that returns the view itself if it is a TextField, otherwise the first one
// found in subview order, or null.
TextField* firstLabel(View& view) {
    if (auto* field = dynamic_cast<TextField*>(&view)) return field;
    for (const auto& sub : view.subviews())
        if (TextField* found = firstLabel(*sub)) return found;
    return nullptr;
}

}  // namespace

void TableRowView::setSelected(bool selected) {
    // An unchanged state causes no redraw.
    if (selected == selected_) return;
    selected_ = selected;
    setNeedsDisplay(true);
}

void TableRowView::draw(const Rect&) {
    // Only the selection fill is drawn; cells draw themselves as subviews.
    if (!selected_ || !drawsSelection) return;
    if (GraphicsContext* gc = GraphicsContext::current()) {
        gc->setFill(currentControlPalette().selection);
        gc->fillRect(bounds());
    }
}

TableView::TableView() : TableView(Rect()) {}

TableView::TableView(const Rect& frame) : View(frame) {
    auto header = std::make_shared<TableHeaderView>(*this);
    // Captures this, so the header always asks the table for its current widths.
    header->columnWidth = [this](std::size_t i) { return columnWidths()[i]; };
    header_ = header;
    addSubview(header_);
}

void TableView::addTableColumn(TableColumn column) {
    columns_.push_back(std::move(column));
    // Reloads so row views are rebuilt with cells for the new columns.
    reloadData();
}

void TableView::removeAllTableColumns() {
    columns_.clear();
    reloadData();
}

// Linear search returning the first column with a matching identifier, or -1.
int TableView::columnWithIdentifier(const std::string& identifier) const {
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].identifier == identifier) return static_cast<int>(i);
    return -1;
}

// Each column is its width but at least its minWidth. Under uniform, widths are scaled to fill the
// bounds. Example: 100 and 50 (total 150) in a 300-wide table become 200 and 100. A minWidth above
// a column's share wins, so the sum can exceed the width.
std::vector<double> TableView::columnWidths() const {
    std::vector<double> widths;
    double total = 0;
    for (const auto& c : columns_) {
        widths.push_back(std::max(c.width, c.minWidth));
        total += widths.back();
    }
    const double available = bounds().size.width;
    if (columnAutoresizingStyle == ColumnResizing::uniform && total > 0 && available > 0)
        for (std::size_t i = 0; i < widths.size(); ++i)
            widths[i] = std::max(columns_[i].minWidth, widths[i] * available / total);
    return widths;
}

double TableView::rowHeightOf(int row) const {
    const double h = heightOfRow ? heightOfRow(row) : rowHeight;
    // heightOfRow overrides rowHeight. The floor of 1 keeps rowTops_ strictly increasing, which
    // rowAt's binary search depends on.
    return std::max(1.0, h);
}

bool TableView::canSelect(int row) const {
    // Bounded by the rows counted at the last reload, not by a fresh numberOfRows call.
    return row >= 0 && row < numberOfRowsShown() && (!shouldSelectRow || shouldSelectRow(row));
}

void TableView::reloadData() {
    // Every row view is dropped; the next layout builds them again with fresh cells.
    for (auto& [row, view] : rows_) view->removeFromSuperview();
    rows_.clear();
    // A missing data source or a negative count gives zero rows.
    const int count = numberOfRows ? std::max(0, numberOfRows()) : 0;
    rowTops_.clear();
    double y = top();
    for (int row = 0; row < count; ++row) {
        rowTops_.push_back(y);
        y += rowHeightOf(row);
    }
    // Selected rows past the new count are dropped. setSelection runs only when something was
    // dropped, so selectionDidChange fires only then.
    std::set<int> kept;
    for (int row : selected_)
        if (row < count) kept.insert(row);
    if (kept != selected_) setSelection(std::move(kept));
    sizeToRows();
    setNeedsLayout(true);
    setNeedsDisplay(true);
}

void TableView::sizeToRows() {
    double width = 0;
    for (const auto& c : columns_) width += std::max(c.width, c.minWidth);
    // Width is the sum of unscaled column widths. Height ends at the bottom of the last row, or
    // just below the header when there are no rows.
    const double height = rowTops_.empty() ? top() : rowTops_.back() + rowHeightOf(numberOfRowsShown() - 1);
    Size size{width, height};
    if (ScrollView* scroll = enclosingScrollView()) {
        // The table is at least as large as what the scroll view shows.
        const Size visible = scroll->contentView().bounds().size;
        size.height = std::max(size.height, visible.height);
        // Uniform always takes the visible width. Otherwise the width only grows to fill, and
        // stays wider so it can scroll.
        if (columnAutoresizingStyle == ColumnResizing::uniform || size.width < visible.width)
            size.width = visible.width;
    } else if (columnAutoresizingStyle == ColumnResizing::uniform) {
        // Without a scroll view, uniform keeps the current width.
        size.width = frame().size.width;
    }
    // The frame and the scroll view's tiling change only when the size really differs.
    if (size != frame().size) {
        setFrameSize(size);
        if (ScrollView* scroll = enclosingScrollView()) scroll->tile();
    }
}

Rect TableView::rectOfRow(int row) const {
    // Out-of-range rows get an empty rect; rows span the full table width.
    if (row < 0 || row >= numberOfRowsShown()) return Rect();
    return Rect(0, rowTops_[static_cast<std::size_t>(row)], bounds().size.width, rowHeightOf(row));
}

// Example: header 24 and rows 24 high give rowTops_ {24, 48, 72}. For y 50, upper_bound finds 72
// at index 2, so the row is 1, and 50 < 48+24 confirms it. The last check returns -1 below the
// last row. Points under the header or outside the width also give -1.
int TableView::rowAt(Point point) const {
    if (point.y < top() || point.x < 0 || point.x >= bounds().size.width) return -1;
    const auto after = std::upper_bound(rowTops_.begin(), rowTops_.end(), point.y);
    if (after == rowTops_.begin()) return -1;
    const int row = static_cast<int>(after - rowTops_.begin()) - 1;
    return point.y < rowTops_[static_cast<std::size_t>(row)] + rowHeightOf(row) ? row : -1;
}

ScrollView* TableView::enclosingScrollView() const {
    for (View* v = superview(); v; v = v->superview())
        if (auto* scroll = dynamic_cast<ScrollView*>(v)) return scroll;
    return nullptr;
}

TableRowView& TableView::materialize(int row) {
    // A cached row view is returned as it is; its cells are not rebuilt. layout refits its frame.
    if (auto it = rows_.find(row); it != rows_.end()) return *it->second;
    // rowViewFor may return null, in which case a plain TableRowView is used.
    std::shared_ptr<TableRowView> rowView = rowViewFor ? rowViewFor(row) : nullptr;
    if (!rowView) rowView = std::make_shared<TableRowView>();
    const Rect rect = rectOfRow(row);
    rowView->setFrame(rect);
    rowView->drawsSelection = selectionHighlightStyle == SelectionHighlight::regular;
    rowView->isGroupRowStyle = isGroup(row);
    // Selection state is taken from selected_ at creation; later changes arrive through
    // refreshRowSelection.
    rowView->setSelected(selected_.count(row) > 0);
    if (viewFor) {
        if (isGroup(row)) {
            // A group row gets one viewFor call with a null column, and its cell spans the whole
            // row.
            if (auto cell = viewFor(nullptr, row)) {
                cell->setFrame(Rect(0, 0, rect.width(), rect.height()));
                rowView->addSubview(cell);
            }
        } else {
            const auto widths = columnWidths();
            double x = 0;
            for (std::size_t c = 0; c < columns_.size(); ++c) {
                // A null cell leaves a gap, but x still advances, so later columns stay aligned.
                if (auto cell = viewFor(&columns_[c], row)) {
                    cell->setFrame(Rect(x, 0, widths[c], rect.height()));
                    rowView->addSubview(cell);
                }
                x += widths[c];
            }
        }
    }
    // Rows lie under the header, which stays last.
    header_->removeFromSuperview();
    addSubview(rowView);
    addSubview(header_);
    // Cached so later materialize and rowViewAt calls return this view until layout or reload
    // drops it.
    rows_[row] = rowView;
    return *rowView;
}

TableRowView* TableView::rowViewAt(int row, bool makeIfNecessary) {
    if (auto it = rows_.find(row); it != rows_.end()) return it->second.get();
    // Views are made only for rows within the current count.
    if (!makeIfNecessary || row < 0 || row >= numberOfRowsShown()) return nullptr;
    return &materialize(row);
}

// Finds the cell by matching its x origin to the column's left edge, not by subview order. Columns
// with null cells add no subview. For a group row, column 0 finds the spanning cell.
View* TableView::viewAt(int column, int row, bool makeIfNecessary) {
    TableRowView* rowView = rowViewAt(row, makeIfNecessary);
    if (!rowView || column < 0) return nullptr;
    const auto widths = columnWidths();
    double x = 0;
    // Sums the widths of the columns before `column`; an index past the end sums them all.
    for (int c = 0; c < column && c < static_cast<int>(widths.size()); ++c) x += widths[static_cast<std::size_t>(c)];
    for (const auto& cell : rowView->subviews())
        if (std::abs(cell->frame().minX() - x) < 0.5) return cell.get();
    return nullptr;
}

void TableView::placeHeader() {
    header_->setHidden(!headerVisible);
    if (!headerVisible) return;
    // Inside a scroll view the header follows the top of the visible rect, so it stays in sight
    // while scrolling. It is clamped at 0.
    const Rect visible = enclosingScrollView() ? visibleRect() : bounds();
    header_->setFrame(Rect(0, std::max(0.0, visible.minY()), bounds().size.width, headerHeight));
}

void TableView::layout() {
    // Sizing first makes the bounds and visible rect reflect the current rows before the range is
    // chosen.
    sizeToRows();
    // Only the rows in sight (and a row beyond each end) have views.
    const Rect visible = enclosingScrollView() ? visibleRect() : bounds();
    // Clamping to top() maps a visible area that starts under the header to the first row.
    int first = rowAt({0, std::max(top(), visible.minY())});
    // The small offset keeps a bottom edge that lies exactly on a row's top from counting that
    // row.
    int last = rowAt({0, std::max(top(), visible.maxY() - 0.001)});
    // Above all rows means start at 0. Below them means start past the end. With no rows, last
    // stays -1 and nothing is made.
    if (first < 0) first = visible.minY() <= top() ? 0 : numberOfRowsShown();
    if (last < 0) last = numberOfRowsShown() - 1;
    first = std::max(0, first - 1);
    last = std::min(numberOfRowsShown() - 1, last + 1);
    // Rows out of range lose their views. Kept ones are refitted, since widths or heights may have
    // changed.
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (it->first < first || it->first > last) {
            it->second->removeFromSuperview();
            it = rows_.erase(it);
        } else {
            it->second->setFrame(rectOfRow(it->first));
            ++it;
        }
    }
    // materialize returns cached rows, so only newly visible rows are built.
    for (int row = first; row <= last; ++row) materialize(row);
    placeHeader();
}

void TableView::draw(const Rect& dirty) {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc) return;
    if (backgroundColor) {
        gc->setFill(*backgroundColor);
        // The background fills only the dirty rect.
        gc->fillRect(dirty);
    }
    if (!usesAlternatingRowBackgroundColors) return;
    // A faint band of the border colour, readable on light and dark looks.
    const Color band = currentControlPalette().border.withAlpha(0.14);
    // Stripes go on odd rows (the second, fourth and so on), drawn only where they meet the dirty
    // rect.
    for (int row = 1; row < numberOfRowsShown(); row += 2) {
        const Rect r = rectOfRow(row);
        if (!r.intersects(dirty)) continue;
        gc->setFill(band);
        gc->fillRect(r);
    }
}

void TableView::setSelection(std::set<int> rows) {
    // No-op when unchanged, so selectionDidChange fires only on a real change.
    if (rows == selected_) return;
    selected_ = std::move(rows);
    refreshRowSelection();
    if (selectionDidChange) selectionDidChange();
}

void TableView::refreshRowSelection() {
    for (auto& [row, view] : rows_) view->setSelected(selected_.count(row) > 0);
}

void TableView::selectRow(int row, bool extend) {
    if (!canSelect(row)) return;
    // Without extend, or when multiple selection is off, the row replaces the selection.
    std::set<int> rows = extend && allowsMultipleSelection ? selected_ : std::set<int>{};
    rows.insert(row);
    setSelection(std::move(rows));
}

void TableView::deselectAll() { setSelection({}); }

void TableView::scrollRowToVisible(int row) {
    ScrollView* scroll = enclosingScrollView();
    if (!scroll || row < 0 || row >= numberOfRowsShown()) return;
    // Layout first so rowTops_ and the frame are current.
    layoutSubtreeIfNeeded();
    const Rect visible = scroll->documentVisibleRect();
    const Rect r = rectOfRow(row);
    // The header covers the top of what is in sight.
    const double shownTop = visible.minY() + top();
    double y = visible.minY();
    // Example: visible minY 100, top 24, row top 110. shownTop is 124 and 110 < 124, so y becomes
    // 86, putting the row just below the header.
    if (r.minY() < shownTop) y = r.minY() - top();
    else if (r.maxY() > visible.maxY()) y = r.maxY() - visible.height();
    if (y != visible.minY()) {
        // The target is converted from table coordinates to the content view's for scrollTo.
        const Point origin = scroll->contentView().convertFrom(Point{visible.minX(), y}, this);
        scroll->scrollTo(origin);
    }
}

void TableView::selectAndShow(int row) {
    selectRow(row);
    scrollRowToVisible(row);
}

void TableView::moveSelection(int step) {
    const int count = numberOfRowsShown();
    if (count == 0) return;
    // selectedRow is the highest selected index.
    int row = selectedRow();
    // With no selection, start just before the first row going down, or just after the last going
    // up. Rows canSelect refuses are skipped. Reaching the end does nothing.
    if (row < 0) row = step > 0 ? -1 : count;
    for (row += step; row >= 0 && row < count; row += step)
        if (canSelect(row)) return selectAndShow(row);
}

std::optional<std::string> TableView::titleOf(int row) {
    // Rows that cannot be selected have no title, so type-select never lands on them.
    if (!canSelect(row)) return std::nullopt;
    if (typeSelectString) return typeSelectString(row);
    if (isGroup(row) || columns_.empty()) return std::nullopt;
    // This can create a row view outside the visible range; the next layout removes it.
    View* cell = viewAt(0, row, true);
    TextField* label = cell ? firstLabel(*cell) : nullptr;
    if (label) return label->stringValue();
    return std::nullopt;
}

void TableView::mouseDown(const Event& event) {
    // A click anywhere in the table, its cells included, gives it the keys.
    if (window() && window()->firstResponder() != this) window()->makeFirstResponder(this);
    const int row = rowAt(convertFrom(event.locationInWindow, nullptr));
    // Recorded before the selection changes, and -1 for empty space.
    clickedRow_ = row;
    if (row >= 0) {
        if (canSelect(row)) {
            const bool extend = allowsMultipleSelection && (event.modifierFlags.command || event.modifierFlags.shift);
            // Command-click on a selected row removes it. A removal that would empty the selection
            // is ignored unless allowsEmptySelection.
            if (extend && selected_.count(row) && event.modifierFlags.command) {
                std::set<int> rows = selected_;
                rows.erase(row);
                if (!rows.empty() || allowsEmptySelection) setSelection(std::move(rows));
            } else {
                // Shift adds the single row just as command does; no range is selected.
                selectRow(row, extend);
            }
        }
    } else if (allowsEmptySelection && !event.modifierFlags.command && !event.modifierFlags.shift) {
        deselectAll();
    }
    // The action runs for every click, even in empty space. A double click runs doubleAction
    // instead, if set.
    if (event.clickCount >= 2 && doubleAction) doubleAction();
    else if (action) action();
}

void TableView::keyDown(const Event& event) {
    if (!event.modifierFlags.command && !event.modifierFlags.control) {
        const int count = numberOfRowsShown();
        // Counts fixed rowHeight rows in the part below the header, minus one, with a minimum of
        // 1. Example: visible 264 with top 24 gives 240/24 = 10, so 9. heightOfRow is not
        // consulted.
        const auto page = [&] {
            const ScrollView* scroll = enclosingScrollView();
            const double visible = scroll ? scroll->documentVisibleRect().height() - top() : bounds().height();
            return std::max(1, static_cast<int>(visible / std::max(1.0, rowHeight)) - 1);
        };
        switch (event.keyCode) {
            case KeyCode::down: return moveSelection(1);
            case KeyCode::up: return moveSelection(-1);
            case KeyCode::home:
                for (int row = 0; row < count; ++row)
                    if (canSelect(row)) return selectAndShow(row);
                return;
            case KeyCode::end:
                for (int row = count - 1; row >= 0; --row)
                    if (canSelect(row)) return selectAndShow(row);
                return;
            case KeyCode::pageDown: {
                // Starts from the selection, or row 0, and searches backward from the target for a
                // selectable row.
                const int target = std::min(count - 1, std::max(0, selectedRow()) + page());
                for (int row = target; row >= 0; --row)
                    if (canSelect(row)) return selectAndShow(row);
                return;
            }
            case KeyCode::pageUp: {
                // With no selection, selectedRow is -1 and the target clamps to 0.
                const int target = std::max(0, selectedRow() - page());
                for (int row = target; row < count; ++row)
                    if (canSelect(row)) return selectAndShow(row);
                return;
            }
            default: break;
        }
        // Return, Enter, Escape and Tab are left for View::keyDown; other typing keys go to
        // type-select.
        if (event.keyCode != KeyCode::returnKey && event.keyCode != KeyCode::keypadEnter &&
            event.keyCode != KeyCode::escape && event.keyCode != KeyCode::tab && TypeSelect::types(event)) {
            const auto found = typeSelect_.find(event, static_cast<std::size_t>(count),
                                                [&](std::size_t row) { return titleOf(static_cast<int>(row)); });
            if (found) selectAndShow(static_cast<int>(*found));
            // The key is consumed even when nothing matches.
            return;
        }
    }
    // Command and control combinations and unhandled keys go to the base view.
    View::keyDown(event);
}

}  // namespace zevro::platform::ui
