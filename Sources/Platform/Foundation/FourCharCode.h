#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zevro::platform {

/// A four-character code packed big-endian: the first character in the most
/// significant byte ('aufx' == 1635083896).
constexpr std::uint32_t fourCC(std::string_view code) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = (value << 8) | static_cast<std::uint8_t>(i < code.size() ? code[i] : ' ');
    }
    return value;
}

/// The four characters of a code, for logs and messages.
inline std::string fourCCString(std::uint32_t code) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) {
        text[static_cast<std::size_t>(i)] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
    }
    return text;
}

}  // namespace zevro::platform
