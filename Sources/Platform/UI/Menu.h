#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/UI/MenuItem.h"
#include "Platform/UI/Point.h"

namespace zevro::platform::ui {

struct Event;
class View;

/// A menu as a model; the host presents it. `popUp` is synchronous: it
/// returns after the pick's action has run.
class Menu {
public:
    explicit Menu(std::string title = {});
    ~Menu();
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;

    std::string title;
    /// When set, items are enabled exactly when they have an action or a
    /// submenu; otherwise each item's `isEnabled` decides.
    bool autoenablesItems = true;
    /// Runs before every opening of the menu (and before its key
    /// equivalents are searched), so its owner can rebuild it.
    std::function<void(Menu&)> onNeedsUpdate;
    /// Calls `onNeedsUpdate` when set.
    void update();

    void addItem(std::shared_ptr<MenuItem> item);
    MenuItem& addItem(std::string title, std::function<void(MenuItem&)> action, std::string keyEquivalent = {});
    void insertItem(std::shared_ptr<MenuItem> item, std::size_t index);
    void removeItem(std::size_t index);
    void removeAllItems();
    const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }
    std::size_t numberOfItems() const { return items_.size(); }
    MenuItem* itemWithTitle(std::string_view title) const;
    MenuItem* itemWithTag(int tag) const;
    int indexOfItem(const MenuItem* item) const;
    bool isItemEnabled(const MenuItem& item) const;

    /// Shows the menu at `location` in `view` (screen when null); runs the
    /// picked item's action. True when an item was picked.
    bool popUp(const MenuItem* positioning, Point location, View* view);
    /// As `popUp`, answering the item that was picked and performed.
    MenuItem* popUpPicking(const MenuItem* positioning, Point location, View* view);
    static void popUpContextMenu(const std::shared_ptr<Menu>& menu, const Event& event, View* view);
    /// Runs an enabled item's action as a pick would.
    bool performActionForItem(std::size_t index);
    /// Finds the enabled item, here or in a submenu, whose key equivalent
    /// the key event presses, and performs it. True when one was found.
    bool performKeyEquivalent(const Event& event);

private:
    bool perform(MenuItem& item);
    std::vector<std::shared_ptr<MenuItem>> items_;
};

}  // namespace zevro::platform::ui
