/*
 * The button owns a menu and remembers its selection as a weak pointer to an item, whose state is
 * set on while every other item is set off. Adding an item to a pop-up with no selection selects
 * the first item; a pull-down shows its first item as the title. A press, or Space or an arrow
 * key, goes through showMenu, which pops the menu up, selects a picked top-level item and sends
 * the button's action.
 */
#include "Platform/UI/PopUpButton.h"

#include <algorithm>
#include <cmath>

#include "Platform/UI/AttributedString.h"
#include "Platform/UI/KeyCode.h"

namespace zevro::platform::ui {

PopUpButton::PopUpButton() : PopUpButton(Rect(0, 0, 120, 24)) {}

PopUpButton::PopUpButton(const Rect& frame) : Control(frame), menu(std::make_shared<Menu>()) {
    // Items here are enabled one by one (e.g. an "(offline)" entry).
    menu->autoenablesItems = false;
}

void PopUpButton::addItem(std::string title) {
    menu->addItem(std::make_shared<MenuItem>(std::move(title)));
    // After removeAllItems, or selecting an out-of-range index, the weak pointer is empty, so the
    // next added item becomes the selection.
    if (selected_.expired() && !pullsDown) selectItem(0);
    setNeedsDisplay(true);
}

void PopUpButton::addItems(const std::vector<std::string>& titles) {
    for (const auto& title : titles) addItem(title);
}

void PopUpButton::removeAllItems() {
    menu->removeAllItems();
    selected_.reset();
    setNeedsDisplay(true);
}

MenuItem* PopUpButton::itemAt(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= menu->numberOfItems()) return nullptr;
    return menu->items()[index].get();
}

void PopUpButton::selectItem(int index) {
    // An out-of-range index, e.g. -1, clears the selection and turns every item off.
    if (index < 0 || static_cast<std::size_t>(index) >= menu->numberOfItems()) selected_.reset();
    else selected_ = menu->items()[index];
    for (const auto& item : menu->items()) item->state = item == selected_.lock() ? MenuItem::State::on : MenuItem::State::off;
    setNeedsDisplay(true);
}

bool PopUpButton::selectItem(std::string_view title) {
    // A negative index is taken as no match, and the selection is then left as it was.
    const int index = menu->indexOfItem(menu->itemWithTitle(title));
    if (index < 0) return false;
    selectItem(index);
    return true;
}

bool PopUpButton::selectItemWithTag(int tag) {
    const int index = menu->indexOfItem(menu->itemWithTag(tag));
    if (index < 0) return false;
    selectItem(index);
    return true;
}

int PopUpButton::indexOfSelectedItem() const {
    auto item = selected_.lock();
    return item ? menu->indexOfItem(item.get()) : -1;
}

std::string PopUpButton::titleOfSelectedItem() const {
    const MenuItem* item = pullsDown ? itemAt(0) : selectedItem();
    return item ? item->title : std::string();
}

bool PopUpButton::showMenu() {
    if (!isEnabled() || menu->numberOfItems() == 0) return false;
    setHighlighted(true);
    const Rect b = bounds();
    // Pull-downs open below the button; pop-ups put the selection over it.
    const MenuItem* positioning = pullsDown ? nullptr : selectedItem();
    const Point location = pullsDown ? Point{b.minX(), b.maxY() + 4} : Point{b.minX(), b.minY()};
    // The local copy keeps the menu alive while it is shown, even if the menu member is replaced
    // during the pick.
    auto keep = menu;
    MenuItem* picked = keep->popUpPicking(positioning, location, this);
    setHighlighted(false);
    if (!picked) return false;
    // An item picked from a submenu belongs to another menu, so it neither changes the selection
    // nor sends the button's action.
    if (picked->menu() == keep.get() && !pullsDown) selectItem(keep->indexOfItem(picked));
    if (picked->menu() == keep.get()) sendAction();
    return true;
}

Size PopUpButton::fittingSize() const {
    double width = 0;
    for (const auto& item : menu->items())
        width = std::max(width, AttributedString(item->title, textAttributes(Color::black())).size().width);
    // Widest title plus 40, rounded up: a 73.2-wide title gives 114. Height is at least 24.
    return {std::ceil(width + 40), std::max(24.0, frame().size.height)};
}

void PopUpButton::draw(const Rect&) {
    look()->drawPopUpButton(*this, bounds());
}

void PopUpButton::mouseDown(const Event&) {
    showMenu();
}

void PopUpButton::keyDown(const Event& event) {
    if (isEnabled() && (event.keyCode == KeyCode::space || event.keyCode == KeyCode::down || event.keyCode == KeyCode::up)) {
        showMenu();
        return;
    }
    Control::keyDown(event);
}

std::string PopUpButton::accessibilityRole() const {
    if (auto role = Control::accessibilityRole(); !role.empty()) return role;
    return "popUpButton";
}

}  // namespace zevro::platform::ui
