#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "Platform/UI/Control.h"
#include "Platform/UI/Menu.h"

namespace zevro::platform::ui {

/// A button showing the selected item of its menu; a press opens the menu
/// over it with the selected item under the mouse. Picking a top-level item
/// selects it, runs the item's action and then the button's. Items inside
/// submenus run only their own action.
class PopUpButton : public Control {
public:
    PopUpButton();
    explicit PopUpButton(const Rect& frame);

    std::shared_ptr<Menu> menu;
    /// A pull-down shows a fixed title (its first item) instead of the selection.
    bool pullsDown = false;

    void addItem(std::string title);
    void addItems(const std::vector<std::string>& titles);
    void removeAllItems();
    std::size_t numberOfItems() const { return menu->numberOfItems(); }
    MenuItem* itemAt(int index) const;

    void selectItem(int index);
    /// False (selection unchanged) when no item has the title or tag.
    bool selectItem(std::string_view title);
    bool selectItemWithTag(int tag);
    int indexOfSelectedItem() const;
    MenuItem* selectedItem() const { return itemAt(indexOfSelectedItem()); }
    std::string titleOfSelectedItem() const;

    std::string stringValue() const override { return titleOfSelectedItem(); }
    void setStringValue(std::string value) override { selectItem(std::string_view(value)); }
    double doubleValue() const override { return indexOfSelectedItem(); }
    void setDoubleValue(double value) override { selectItem(static_cast<int>(value)); }

    /// Opens the menu and handles the pick; true when an item was picked.
    bool showMenu();

    Size fittingSize() const override;
    void draw(const Rect& dirty) override;
    void mouseDown(const Event& event) override;
    void keyDown(const Event& event) override;
    bool acceptsFirstResponder() const override { return isEnabled(); }
    bool accessibilityPerformPress() override { return isEnabled() && showMenu(); }
    std::string accessibilityRole() const override;
    std::optional<AccessibilityValue> accessibilityValue() const override { return titleOfSelectedItem(); }

private:
    /// The selected item, kept by identity so edits of the menu keep it.
    std::weak_ptr<MenuItem> selected_;
};

}  // namespace zevro::platform::ui
