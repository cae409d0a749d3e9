/*
 * Keeps the state of an open menu and its cascading submenus as the host feeds it events. Panels
 * form a stack: the first is the menu opened, and each later one is the submenu of the row
 * highlighted in the panel before it. Changing a highlight cuts the stack back to that panel. Row
 * geometry is recomputed from the menu on each call rather than cached. Choosing an item or
 * dismissing the menu ends tracking, and after that handle ignores events.
 */
#include "Platform/UI/MenuTracker.h"

#include <algorithm>
#include <cmath>

#include "Platform/UI/AttributedString.h"
#include "Platform/UI/KeyCode.h"
#include "Platform/UI/Menu.h"

namespace zevro::platform::ui {

namespace {

// Separator rows have a fixed height; padding sits above the first row and below the last.
constexpr double separatorHeight = 10;
constexpr double verticalPadding = 4;

}  // namespace

MenuTracker::MenuTracker(Menu& menu, Point origin) {
    // The root starts with no highlight. Its update is not called here, unlike submenus, which are
    // updated as they open.
    panels_.push_back({&menu, Rect(origin, panelSize(menu)), -1});
}

double MenuTracker::rowHeight(const MenuItem& item) {
    if (item.isSeparatorItem()) return separatorHeight;
    const Font font = item.font.value_or(Font::system(13));
    // Rows are at least 22 high. A line height of 16 gives ceil(22) = 22; a line height of 18.4
    // gives ceil(24.4) = 25.
    return std::max(22.0, std::ceil(font.lineHeight() + 6));
}

Size MenuTracker::panelSize(const Menu& menu) {
    // Width starts at 120 and grows to the widest title plus padding on both sides; separators add
    // height only.
    double width = 120, height = 2 * verticalPadding;
    for (const auto& item : menu.items()) {
        height += rowHeight(*item);
        if (item->isSeparatorItem()) continue;
        TextAttributes attributes;
        attributes.font = item->font.value_or(Font::system(13));
        width = std::max(width, std::ceil(AttributedString(item->title, attributes).size().width) + 2 * horizontalPadding);
    }
    return {width, height};
}

Rect MenuTracker::itemRect(const Menu& menu, std::size_t index) {
    double y = verticalPadding;
    const auto& items = menu.items();
    // Sums the rows above. An index past the end gives a zero-height rect at the bottom padding.
    for (std::size_t i = 0; i < index && i < items.size(); ++i) y += rowHeight(*items[i]);
    const double h = index < items.size() ? rowHeight(*items[index]) : 0;
    // Rows span the full panel width, which is recomputed on each call.
    return Rect(0, y, panelSize(menu).width, h);
}

bool MenuTracker::selectable(const Panel& panel, int index) const {
    const auto& items = panel.menu->items();
    return index >= 0 && static_cast<std::size_t>(index) < items.size() && panel.menu->isItemEnabled(*items[index]);
}

void MenuTracker::closePanelsAfter(std::size_t panel) {
    // Keeps panels 0 through panel; does nothing when there are none deeper.
    if (panels_.size() > panel + 1) panels_.resize(panel + 1);
}

void MenuTracker::highlight(std::size_t panel, int index) {
    closePanelsAfter(panel);
    // A disabled or out-of-range row leaves the panel with no highlight (-1).
    panels_[panel].highlighted = selectable(panels_[panel], index) ? index : -1;
}

void MenuTracker::openSubmenu(std::size_t panel) {
    const Panel& p = panels_[panel];
    if (p.highlighted < 0) return;
    Menu* sub = p.menu->items()[p.highlighted]->submenu.get();
    if (!sub) return;
    sub->update();
    closePanelsAfter(panel);
    const Rect row = itemRect(*p.menu, p.highlighted);
    // The submenu overlaps its parent by 2 points and is raised by verticalPadding, so its first
    // row lines up with the highlighted row.
    const Point origin{p.frame.maxX() - 2, p.frame.minY() + row.minY() - verticalPadding};
    panels_.push_back({sub, Rect(origin, panelSize(*sub)), -1});
}

void MenuTracker::mouseAt(Point location) {
    // Searches the deepest panel first, so a submenu overlapping its parent wins.
    for (std::size_t i = panels_.size(); i-- > 0;) {
        const Panel& p = panels_[i];
        if (!p.frame.contains(location)) continue;
        const Point local{location.x - p.frame.minX(), location.y - p.frame.minY()};
        int row = -1;
        for (std::size_t r = 0; r < p.menu->items().size(); ++r)
            if (const Rect rect = itemRect(*p.menu, r); local.y >= rect.minY() && local.y < rect.maxY()) row = int(r);
        // Moving within the highlighted row keeps its submenu open instead of rebuilding it.
        if (row == p.highlighted && panels_.size() > i + 1) return;  // keep the open submenu
        // highlight closes deeper panels; openSubmenu then opens the row's submenu, if it has one.
        highlight(i, row);
        openSubmenu(i);
        return;
    }
    // Outside every panel: the deepest panel loses its highlight unless it
    // is holding a submenu open.
    Panel& last = panels_.back();
    last.highlighted = -1;
}

void MenuTracker::choose(std::size_t panel, int index) {
    if (!selectable(panels_[panel], index)) return;
    MenuItem* item = panels_[panel].menu->items()[index].get();
    // Choosing a submenu row opens it and highlights its first selectable row instead of ending
    // tracking.
    if (item->submenu) {
        panels_[panel].highlighted = index;
        openSubmenu(panel);
        moveHighlight(1);
        return;
    }
    // The item is not owned; it lives as long as its menu holds it.
    picked_ = item;
    done_ = true;
}

void MenuTracker::moveHighlight(int direction) {
    Panel& p = panels_.back();
    const int count = static_cast<int>(p.menu->items().size());
    // With no highlight, the search starts just outside the list, so Down lands on the first
    // selectable row and Up on the last.
    int i = p.highlighted < 0 ? (direction > 0 ? -1 : count) : p.highlighted;
    // Stops at either end without wrapping; with nothing selectable ahead, the highlight stays.
    for (i += direction; i >= 0 && i < count; i += direction)
        if (selectable(p, i)) {
            p.highlighted = i;
            return;
        }
}

void MenuTracker::typeSelect(const Event& event) {
    const Panel& p = panels_.back();
    const auto& items = p.menu->items();
    // Disabled rows answer nullopt, so they are never candidates.
    const auto found = typeSelect_.find(event, items.size(), [&](std::size_t i) -> std::optional<std::string> {
        if (!selectable(p, int(i))) return std::nullopt;
        return items[i]->title;
    });
    if (found) highlight(panels_.size() - 1, int(*found));
}

bool MenuTracker::handle(const Event& event) {
    // Once done, every event answers false.
    if (done_) return false;
    switch (event.type) {
        case EventType::mouseMoved:
        case EventType::leftMouseDragged: mouseAt(event.locationInWindow); break;
        case EventType::leftMouseDown:
        case EventType::rightMouseDown: {
            const bool inside = std::any_of(panels_.begin(), panels_.end(),
                                            [&](const Panel& p) { return p.frame.contains(event.locationInWindow); });
            // A press outside every panel dismisses the menu with no pick.
            if (!inside) done_ = true;
            else mouseAt(event.locationInWindow);
            break;
        }
        case EventType::leftMouseUp:
        case EventType::rightMouseUp:
            mouseAt(event.locationInWindow);
            // Only a leaf row under the release is chosen. A release on a submenu row, or outside
            // all panels, keeps tracking.
            for (std::size_t i = 0; i < panels_.size(); ++i)
                if (panels_[i].frame.contains(event.locationInWindow) && panels_[i].highlighted >= 0 &&
                    !panels_[i].menu->items()[panels_[i].highlighted]->submenu)
                    choose(i, panels_[i].highlighted);
            break;
        case EventType::keyDown:
            switch (event.keyCode) {
                case KeyCode::down: moveHighlight(1); break;
                case KeyCode::up: moveHighlight(-1); break;
                case KeyCode::right:
                    // Opens the submenu through choose, which also highlights its first selectable
                    // row.
                    if (const Panel& p = panels_.back(); p.highlighted >= 0 && p.menu->items()[p.highlighted]->submenu)
                        choose(panels_.size() - 1, p.highlighted);
                    break;
                // Closes the deepest panel but never the root. With 3 panels, closePanelsAfter(1)
                // keeps 2; with 1 panel, closePanelsAfter(0) keeps it.
                case KeyCode::left: closePanelsAfter(std::max<std::size_t>(1, panels_.size() - 1) - 1); break;
                case KeyCode::returnKey:
                case KeyCode::keypadEnter:
                // With no highlight this does nothing, because selectable rejects -1.
                case KeyCode::space: choose(panels_.size() - 1, panels_.back().highlighted); break;
                case KeyCode::escape: done_ = true; break;
                default:
                    // Keys whose first byte is a control character are not type-selected; UTF-8
                    // lead bytes pass.
                    if (!event.characters.empty() && static_cast<unsigned char>(event.characters[0]) >= 0x20)
                        typeSelect(event);
            }
            break;
        default: break;
    }
    return !done_;
}

}  // namespace zevro::platform::ui
