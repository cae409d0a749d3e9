#pragma once

#include <cstdint>
#include <optional>

namespace zevro::platform::ui {

/// Virtual key codes of the keyboard layout the windows are written for;
/// hosts translate their own key events into these.
namespace KeyCode {
constexpr std::uint16_t returnKey = 36;
constexpr std::uint16_t tab = 48;
constexpr std::uint16_t space = 49;
constexpr std::uint16_t deleteKey = 51;
constexpr std::uint16_t escape = 53;
constexpr std::uint16_t keypadEnter = 76;
constexpr std::uint16_t home = 115;
constexpr std::uint16_t pageUp = 116;
constexpr std::uint16_t forwardDelete = 117;
constexpr std::uint16_t end = 119;
constexpr std::uint16_t pageDown = 121;
constexpr std::uint16_t left = 123;
constexpr std::uint16_t right = 124;
constexpr std::uint16_t down = 125;
constexpr std::uint16_t up = 126;
}  // namespace KeyCode

/// Key code of a letter (either case), digit or common punctuation key.
std::optional<std::uint16_t> keyCodeForCharacter(char character);
/// The unshifted character of a letter, digit or punctuation key code.
std::optional<char> characterForKeyCode(std::uint16_t keyCode);

}  // namespace zevro::platform::ui
