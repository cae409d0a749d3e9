#include "ZevroMonitorApp/Look/ColorHex.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace zevro {

using platform::ui::Color;

namespace {

// Decodes the code point at `text[i]`; U+FFFD over one byte for a malformed sequence.
char32_t decodeAt(std::string_view text, std::size_t i, std::size_t& length) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    length = 1;
    if (lead < 0x80) return lead;
    const std::size_t extra = (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : 0;
    if (extra == 0 || i + extra >= text.size()) return 0xFFFD;
    char32_t cp = lead & (0x3F >> extra);
    for (std::size_t k = 1; k <= extra; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    length = extra + 1;
    return cp;
}

// Unicode White_Space, which also holds the line and paragraph separators.
bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trimmed(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t length;
        if (!isWhiteSpace(decodeAt(text, begin, length))) break;
        begin += length;
    }
    // Trailing white space: scan forward, remembering where the last non-space ended.
    std::size_t end = begin;
    for (std::size_t i = begin; i < text.size();) {
        std::size_t length;
        const bool space = isWhiteSpace(decodeAt(text, i, length));
        i += length;
        if (!space) end = i;
    }
    return text.substr(begin, end - begin);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Unsigned parse with an optional sign, as an unsigned integer parser reads
// it: "-" only for a zero value.
std::optional<std::uint32_t> parseUnsignedHex(std::string_view digits) {
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) {
        const int d = hexDigit(c);
        if (d < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(d);  // at most six digits: no overflow
    }
    if (negative && value != 0) return std::nullopt;
    return value;
}

}  // namespace

std::optional<Color> colorFromHexString(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    std::string_view s = trimmed(*text);
    if (!s.empty() && s.front() == '#') s.remove_prefix(1);
    // Six characters; any non-ASCII character would fail the parse anyway, so bytes count as characters.
    if (s.size() != 6) return std::nullopt;
    const auto value = parseUnsignedHex(s);
    if (!value) return std::nullopt;
    return colorFromHex(*value);
}

Color colorFromHex(std::uint32_t hex, double alpha) {
    return Color::srgb(((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0, (hex & 0xFF) / 255.0, alpha);
}

std::uint32_t hexValue(const Color& color) {
    const auto channel = [](double v) {
        if (std::isnan(v)) return std::uint32_t{0};
        return static_cast<std::uint32_t>(std::clamp(std::round(v * 255), 0.0, 255.0));
    };
    return (channel(color.red()) << 16) | (channel(color.green()) << 8) | channel(color.blue());
}

}  // namespace zevro
