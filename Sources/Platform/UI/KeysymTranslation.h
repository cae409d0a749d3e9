#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zevro::platform::ui {

/// A key as the windows see it: the virtual key code and the characters.
struct TranslatedKey {
    std::uint16_t keyCode = 0;
    std::string characters;
    bool operator==(const TranslatedKey&) const = default;
};

/// Translates a key of a Linux desktop, given as its keysym (the X11 values
/// GTK uses too) and the character it types (0 for none), into the virtual
/// key code and characters the windows are written for. Navigation and
/// editing keys type the characters the windows' platform gives them
/// (Return "\r", arrows U+F700…). Null for modifier keys, which are seen
/// only in the flags of other events.
std::optional<TranslatedKey> translateKeysym(std::uint32_t keysym, char32_t character);

}  // namespace zevro::platform::ui
