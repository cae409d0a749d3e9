/*
 * Maps between characters and virtual key codes through one fixed table of character and code
 * pairs, searched linearly in either direction. A lookup by character folds it to lower case
 * first, so either case of a letter finds the same code. A lookup by code answers the table's
 * character, which is lower case for letters.
 */
#include "Platform/UI/KeyCode.h"

#include <array>
#include <cctype>
#include <utility>

namespace zevro::platform::ui {

namespace {

// Each character and each code appears in only one pair, so both lookups are one-to-one. Codes
// absent from the pairs, such as 10, answer none in characterForKeyCode.
constexpr std::array<std::pair<char, std::uint16_t>, 47> kKeys{{
    {'a', 0},  {'s', 1},  {'d', 2},  {'f', 3},  {'h', 4},  {'g', 5},  {'z', 6},   {'x', 7},  {'c', 8},  {'v', 9},
    {'b', 11}, {'q', 12}, {'w', 13}, {'e', 14}, {'r', 15}, {'y', 16}, {'t', 17},  {'1', 18}, {'2', 19}, {'3', 20},
    {'4', 21}, {'6', 22}, {'5', 23}, {'=', 24}, {'9', 25}, {'7', 26}, {'-', 27},  {'8', 28}, {'0', 29}, {']', 30},
    {'o', 31}, {'u', 32}, {'[', 33}, {'i', 34}, {'p', 35}, {'l', 37}, {'j', 38},  {'\'', 39}, {'k', 40}, {';', 41},
    {'\\', 42}, {',', 43}, {'/', 44}, {'n', 45}, {'m', 46}, {'.', 47}, {'`', 50},
}};

}  // namespace

std::optional<std::uint16_t> keyCodeForCharacter(char character) {
    // The character goes through unsigned char because tolower on a negative char is undefined.
    // For example 'Q' becomes 'q', which answers 12.
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    for (const auto& [c, code] : kKeys)
        if (c == lower) return code;
    return std::nullopt;
}

std::optional<char> characterForKeyCode(std::uint16_t keyCode) {
    for (const auto& [c, code] : kKeys)
        if (code == keyCode) return c;
    return std::nullopt;
}

}  // namespace zevro::platform::ui
