/*
 * Reads chord modifiers from event flags and renders a chord as text. displayString puts modifier
 * symbols first in a fixed order, then appends glyph. glyph names the key from the keyboard map,
 * then from kNamedKeys, then as a hexadecimal fallback.
 */
#include "ZevroMonitorApp/Actions/HotKeyChord.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <utility>

#include "Platform/UI/KeyCode.h"

namespace zevro {
namespace {

namespace key = platform::ui::KeyCode;

// Names for keys that are not letters or digits, by key code. The table is searched in order and
// the first match wins.
constexpr std::array<std::pair<std::uint16_t, const char*>, 21> kNamedKeys{{
    {122, "F1"}, {120, "F2"}, {99, "F3"}, {118, "F4"}, {96, "F5"}, {97, "F6"}, {98, "F7"}, {100, "F8"},
    {101, "F9"}, {109, "F10"}, {103, "F11"}, {111, "F12"},
    {key::returnKey, "\u21A9"}, {key::tab, "\u21E5"}, {key::space, "Space"}, {key::deleteKey, "\u232B"},
    {key::escape, "Esc"}, {key::left, "\u2190"}, {key::right, "\u2192"}, {key::down, "\u2193"}, {key::up, "\u2191"},
}};

}  // namespace

HotKeyModifiers HotKeyModifiers::fromEventFlags(const platform::ui::ModifierFlags& flags) {
    HotKeyModifiers modifiers;
    // Each flag sets one bit, so command plus shift gives rawValue 3.
    if (flags.command) modifiers.rawValue |= kCommand;
    if (flags.shift) modifiers.rawValue |= kShift;
    if (flags.option) modifiers.rawValue |= kOption;
    if (flags.control) modifiers.rawValue |= kControl;
    return modifiers;
}

std::string HotKeyChord::glyph(std::uint16_t keyCode) {
    // Letters and digits by the keyboard map; its punctuation keys have no name here.
    if (const auto character = platform::ui::characterForKeyCode(keyCode);
        character && std::isalnum(static_cast<unsigned char>(*character))) {
        // Upper-cased so a letter key shows as "K", not "k".
        return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(*character))));
    }
    for (const auto& [code, name] : kNamedKeys) {
        if (code == keyCode) return name;
    }
    char text[16];
    // Key code 10 gives "0x0A" and 300 gives "0x12C". Sixteen bytes hold the longest result,
    // "0xFFFF".
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(keyCode));
    return text;
}

std::string HotKeyChord::displayString() const {
    std::string text;
    // Symbols follow control, option, shift, command order, not bit order: rawValue 9 with the K
    // key gives "⌃⌘K".
    if (modifiers.contains(HotKeyModifiers::kControl)) text += "\u2303";
    if (modifiers.contains(HotKeyModifiers::kOption)) text += "\u2325";
    if (modifiers.contains(HotKeyModifiers::kShift)) text += "\u21E7";
    if (modifiers.contains(HotKeyModifiers::kCommand)) text += "\u2318";
    return text + glyph(keyCode);
}

}  // namespace zevro
