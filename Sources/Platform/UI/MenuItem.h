#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/UI/Font.h"
#include "Platform/UI/ModifierFlags.h"

namespace zevro::platform::ui {

class Image;
class Menu;
struct Event;

/// One entry of a menu. The action receives the item; closures that need
/// their target hold it weakly.
class MenuItem {
public:
    MenuItem() = default;
    explicit MenuItem(std::string title, std::function<void(MenuItem&)> action = {}, std::string keyEquivalent = {});
    static std::shared_ptr<MenuItem> separator();
    bool isSeparatorItem() const { return separator_; }

    enum class State { off, on, mixed };

    std::string title;
    std::optional<Font> font;
    std::function<void(MenuItem&)> action;
    std::any representedObject;
    int tag = 0;
    State state = State::off;
    bool isEnabled = true;
    std::shared_ptr<Image> image;
    std::shared_ptr<Menu> submenu;
    std::string toolTip;
    /// The key that chooses the item with `keyEquivalentModifierMask` held
    /// ("q", "," ...); an upper-case letter also asks for Shift.
    std::string keyEquivalent;
    ModifierFlags keyEquivalentModifierMask{false, false, false, true};
    /// Whether a key-down presses this item's key equivalent: the same key
    /// (whatever Shift makes of its character) with exactly the modifiers
    /// asked for.
    bool matchesKeyEquivalent(const Event& event) const;

    /// The menu holding the item, set when it is added.
    Menu* menu() const { return menu_; }
    /// A detached copy (same action, value and submenu).
    std::shared_ptr<MenuItem> copy() const;

private:
    friend class Menu;
    bool separator_ = false;
    Menu* menu_ = nullptr;
};

}  // namespace zevro::platform::ui
