/*
 * Builds menu items, separators and detached copies, and tests whether a key-down presses an
 * item's key equivalent. The test demands exactly the wanted modifiers. It then accepts either the
 * key code of a one-character equivalent or a case-insensitive match of the typed characters.
 */
#include "Platform/UI/MenuItem.h"

#include "Platform/UI/Event.h"
#include "Platform/UI/KeyCode.h"
#include "Platform/UI/TextCase.h"

namespace zevro::platform::ui {

MenuItem::MenuItem(std::string title, std::function<void(MenuItem&)> action, std::string keyEquivalent)
    : title(std::move(title)), action(std::move(action)), keyEquivalent(std::move(keyEquivalent)) {}

std::shared_ptr<MenuItem> MenuItem::separator() {
    auto item = std::make_shared<MenuItem>();
    item->separator_ = true;
    // A separator is disabled even in a menu that does not autoenable.
    item->isEnabled = false;
    return item;
}

std::shared_ptr<MenuItem> MenuItem::copy() const {
    auto item = std::make_shared<MenuItem>(*this);
    // The copy shares the action, submenu and image, but it belongs to no menu until it is added.
    item->menu_ = nullptr;
    return item;
}

bool MenuItem::matchesKeyEquivalent(const Event& event) const {
    if (event.type != EventType::keyDown || keyEquivalent.empty()) return false;
    const bool upper = keyEquivalent.size() == 1 && keyEquivalent[0] >= 'A' && keyEquivalent[0] <= 'Z';
    ModifierFlags wanted = keyEquivalentModifierMask;
    // An upper-case letter such as "Z" adds Shift; a lower-case one leaves the mask as given.
    wanted.shift = wanted.shift || upper;
    // Equality is exact: holding Option with Command+Q fails against a Command-only mask.
    if (!(event.modifierFlags == wanted)) return false;
    const std::string key = asciiLowercase(keyEquivalent);
    // The key's own character, so Shift+Command+Z matches "Z" whether the
    // host reports "Z" or "z".
    if (key.size() == 1) {
        if (const auto code = keyCodeForCharacter(key[0]); code && *code == event.keyCode) return true;
    }
    const std::string& typed =
        event.charactersIgnoringModifiers.empty() ? event.characters : event.charactersIgnoringModifiers;
    return asciiLowercase(typed) == key;
}

}  // namespace zevro::platform::ui
