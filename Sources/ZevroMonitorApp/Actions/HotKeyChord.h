#pragma once

#include <cstdint>
#include <string>

#include "Platform/UI/ModifierFlags.h"

namespace zevro {

/// The modifier keys of a chord as a bit set, stored as its raw value.
struct HotKeyModifiers {
    static constexpr std::uint8_t kCommand = 1;
    static constexpr std::uint8_t kShift = 2;
    static constexpr std::uint8_t kOption = 4;
    static constexpr std::uint8_t kControl = 8;

    std::uint8_t rawValue = 0;

    /// Exactly the four chord modifiers of an event; every other flag is ignored.
    static HotKeyModifiers fromEventFlags(const platform::ui::ModifierFlags& flags);

    bool contains(std::uint8_t bit) const { return (rawValue & bit) != 0; }
    bool operator==(const HotKeyModifiers&) const = default;
};

/// Modifier keys plus one key, by its virtual key code.
struct HotKeyChord {
    HotKeyModifiers modifiers;
    std::uint16_t keyCode = 0;

    /// "⌃⌥⇧⌘" (those present, in that order) followed by the key's name.
    std::string displayString() const;
    /// The key's name: a letter, digit, F1 to F12, a symbol for Return, Tab,
    /// Delete and the arrows, "Space", "Esc", else "0x" and two or more
    /// upper-case hexadecimal digits.
    static std::string glyph(std::uint16_t keyCode);

    bool operator==(const HotKeyChord&) const = default;
};

}  // namespace zevro
