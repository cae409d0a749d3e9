/*
 * Holds a menu's items as shared pointers and keeps each item's back pointer to its menu in step
 * with membership. Adding, inserting, removing and clearing set or reset that pointer, and the
 * destructor clears it for items that outlive the menu. Performing an item checks enablement in
 * the menu that owns it, then runs the action while holding a copy of the item list. Pop-ups ask
 * the host to present the menu and then perform what it answers. Key equivalents are searched in
 * item order, descending into each submenu before later items.
 */
#include "Platform/UI/Menu.h"

#include <algorithm>

#include "Platform/UI/Application.h"
#include "Platform/UI/Event.h"
#include "Platform/UI/Host.h"
#include "Platform/UI/View.h"

namespace zevro::platform::ui {

Menu::Menu(std::string title) : title(std::move(title)) {}

Menu::~Menu() {
    // Only items still pointing here are cleared; an item added to another menu later keeps that
    // menu.
    for (auto& item : items_)
        if (item->menu_ == this) item->menu_ = nullptr;
}

void Menu::addItem(std::shared_ptr<MenuItem> item) { insertItem(std::move(item), items_.size()); }

MenuItem& Menu::addItem(std::string itemTitle, std::function<void(MenuItem&)> action, std::string keyEquivalent) {
    auto item = std::make_shared<MenuItem>(std::move(itemTitle), std::move(action), std::move(keyEquivalent));
    addItem(item);
    return *item;
}

void Menu::insertItem(std::shared_ptr<MenuItem> item, std::size_t index) {
    if (!item) return;
    item->menu_ = this;
    // An index past the end appends. For example, index 9 in a three-item menu inserts at 3.
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(std::min(index, items_.size())), std::move(item));
}

void Menu::removeItem(std::size_t index) {
    if (index >= items_.size()) return;
    items_[index]->menu_ = nullptr;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

void Menu::removeAllItems() {
    for (auto& item : items_) item->menu_ = nullptr;
    items_.clear();
}

MenuItem* Menu::itemWithTitle(std::string_view itemTitle) const {
    for (const auto& item : items_)
        if (!item->isSeparatorItem() && item->title == itemTitle) return item.get();
    return nullptr;
}

MenuItem* Menu::itemWithTag(int tag) const {
    for (const auto& item : items_)
        if (item->tag == tag) return item.get();
    return nullptr;
}

// Compares addresses; -1 when the item is not held here.
int Menu::indexOfItem(const MenuItem* item) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == item) return static_cast<int>(i);
    return -1;
}

bool Menu::isItemEnabled(const MenuItem& item) const {
    if (item.isSeparatorItem()) return false;
    // With autoenabling, isEnabled is ignored: an item with neither action nor submenu is disabled
    // even when its isEnabled is true.
    return autoenablesItems ? static_cast<bool>(item.action) || item.submenu != nullptr : item.isEnabled;
}

bool Menu::perform(MenuItem& item) {
    // The item's own menu decides enablement, so its autoenable setting applies even when another
    // menu performs it; a detached item falls back to this menu.
    Menu* owner = item.menu() ? item.menu() : this;
    if (!owner->isItemEnabled(item)) return false;
    if (item.action) {
        // The copied shared pointers keep every item, including the running one, alive even if the
        // action clears this menu.
        auto keep = owner->items_;  // the action may rebuild the menu
        item.action(item);
    }
    // An enabled item with a submenu and no action still counts as performed.
    return true;
}

bool Menu::popUp(const MenuItem* positioning, Point location, View* view) {
    return popUpPicking(positioning, location, view) != nullptr;
}

MenuItem* Menu::popUpPicking(const MenuItem* positioning, Point location, View* view) {
    // Runs onNeedsUpdate first so the host presents the rebuilt items.
    update();
    MenuItem* picked = Application::shared().host().popUpMenu(*this, positioning, location, view);
    // A pick that fails to perform answers null, as if nothing was picked.
    return picked && perform(*picked) ? picked : nullptr;
}

void Menu::popUpContextMenu(const std::shared_ptr<Menu>& menu, const Event& event, View* view) {
    if (!menu) return;
    // The window location is converted into the view's coordinates; with no view it stays in
    // window coordinates.
    const Point location = view ? view->convertFrom(event.locationInWindow, nullptr) : event.locationInWindow;
    menu->popUp(nullptr, location, view);
}

bool Menu::performActionForItem(std::size_t index) { return index < items_.size() && perform(*items_[index]); }

void Menu::update() {
    if (onNeedsUpdate) onNeedsUpdate(*this);
}

bool Menu::performKeyEquivalent(const Event& event) {
    update();
    auto keep = items_;  // an update or action may rebuild the menu
    for (const auto& item : keep) {
        if (item->submenu) {
            // A submenu's search runs that submenu's own update. An item with a submenu is never
            // matched on its own key equivalent.
            if (item->submenu->performKeyEquivalent(event)) return true;
            continue;
        }
        if (item->isSeparatorItem() || !item->matchesKeyEquivalent(event) || !isItemEnabled(*item)) continue;
        perform(*item);
        return true;
    }
    return false;
}

}  // namespace zevro::platform::ui
