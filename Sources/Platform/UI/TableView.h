#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/UI/Color.h"
#include "Platform/UI/TypeSelect.h"
#include "Platform/UI/View.h"

namespace zevro::platform::ui {

class ScrollView;
class TableView;

/// One column of a table: its key, header title and width.
struct TableColumn {
    std::string identifier;
    std::string title;
    double width = 100;
    double minWidth = 10;
};

/// The view behind one row: it holds the row's cell views and draws the
/// selection. A table makes a plain one unless asked for another.
class TableRowView : public View {
public:
    bool isFlipped() const override { return true; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    /// Whether the table draws selection (false when its highlight is off).
    bool drawsSelection = true;
    bool isGroupRowStyle = false;
    void draw(const Rect& dirty) override;

private:
    bool selected_ = false;
};

/// A list of rows in columns, drawn by the layer and shown as the document
/// view of a `ScrollView`. Rows are views made on demand for the rows in
/// sight (`viewFor`, fresh views are fine: rows are not reused); a group
/// row spans every column. Click selects (and runs `action`; a double click
/// `doubleAction`); Up/Down/Home/End/Page Up/Page Down move the selection
/// while the table has keyboard focus, keeping it in sight; typing the
/// start of a row's title selects it. The header, when shown, stays at the
/// top of the visible part.
class TableView : public View {
public:
    TableView();
    explicit TableView(const Rect& frame);
    bool isFlipped() const override { return true; }
    bool acceptsFirstResponder() const override { return true; }

    // Columns.
    void addTableColumn(TableColumn column);
    void removeAllTableColumns();
    const std::vector<TableColumn>& tableColumns() const { return columns_; }
    int columnWithIdentifier(const std::string& identifier) const;
    enum class ColumnResizing { none, uniform };
    /// `uniform` shares the table's width among the columns in proportion
    /// to their widths.
    ColumnResizing columnAutoresizingStyle = ColumnResizing::none;

    // Data source and delegate.
    std::function<int()> numberOfRows;
    /// The cell view of a row in a column; the column is null for a group
    /// row. Null leaves the cell empty.
    std::function<std::shared_ptr<View>(const TableColumn* column, int row)> viewFor;
    std::function<double(int row)> heightOfRow;
    std::function<bool(int row)> isGroupRow;
    std::function<bool(int row)> shouldSelectRow;
    std::function<std::shared_ptr<TableRowView>(int row)> rowViewFor;
    /// The text type-to-select matches for a row; by default the text of
    /// the first label in the row's first cell.
    std::function<std::optional<std::string>(int row)> typeSelectString;
    std::function<void()> selectionDidChange;
    std::function<void()> action;
    std::function<void()> doubleAction;

    // Appearance.
    double rowHeight = 24;
    bool headerVisible = true;
    static constexpr double headerHeight = 24;
    bool usesAlternatingRowBackgroundColors = false;
    std::optional<Color> backgroundColor;
    enum class SelectionHighlight { regular, none };
    SelectionHighlight selectionHighlightStyle = SelectionHighlight::regular;
    bool allowsEmptySelection = true;
    bool allowsMultipleSelection = false;

    /// Asks the data source again; the selection keeps the rows that still
    /// exist.
    void reloadData();
    int numberOfRowsShown() const { return static_cast<int>(rowTops_.size()); }
    Rect rectOfRow(int row) const;
    /// The row at `point` (own coordinates), or -1.
    int rowAt(Point point) const;
    int selectedRow() const { return selected_.empty() ? -1 : *selected_.rbegin(); }
    const std::set<int>& selectedRowIndexes() const { return selected_; }
    /// Selects `row` (adding to the selection when `extend` and multiple
    /// selection is allowed); rows the delegate refuses are left alone.
    void selectRow(int row, bool extend = false);
    void deselectAll();
    /// The row of the last click (-1 for empty space or none).
    int clickedRow() const { return clickedRow_; }
    void scrollRowToVisible(int row);
    /// The cell view shown for a row, made when asked and not shown yet.
    View* viewAt(int column, int row, bool makeIfNecessary);
    TableRowView* rowViewAt(int row, bool makeIfNecessary);
    ScrollView* enclosingScrollView() const;

    void layout() override;
    void draw(const Rect& dirty) override;
    void mouseDown(const Event& event) override;
    void keyDown(const Event& event) override;

private:
    double top() const { return headerVisible ? headerHeight : 0; }
    double rowHeightOf(int row) const;
    bool canSelect(int row) const;
    bool isGroup(int row) const { return isGroupRow && isGroupRow(row); }
    std::vector<double> columnWidths() const;
    void sizeToRows();
    void setSelection(std::set<int> rows);
    void refreshRowSelection();
    void moveSelection(int step);
    void selectAndShow(int row);
    TableRowView& materialize(int row);
    std::optional<std::string> titleOf(int row);
    void placeHeader();

    std::vector<TableColumn> columns_;
    std::vector<double> rowTops_;
    std::set<int> selected_;
    int clickedRow_ = -1;
    std::map<int, std::shared_ptr<TableRowView>> rows_;
    std::shared_ptr<View> header_;
    TypeSelect typeSelect_;
};

}  // namespace zevro::platform::ui
