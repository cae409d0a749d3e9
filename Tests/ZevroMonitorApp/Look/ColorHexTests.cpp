#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ZevroMonitorApp/Look/ColorHex.h"

using namespace zevro;
using platform::ui::Color;

namespace {

struct ParseCase {
    std::optional<std::string> text;
    std::optional<std::uint32_t> value;
};

TEST(ColorHex, ParsesSixDigitsWithOneOptionalHash) {
    const ParseCase cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"#FFF", std::nullopt},
        {"##123456", std::nullopt},
        {"12345G", std::nullopt},
        {"#12345", std::nullopt},
        {"1234567", std::nullopt},
        {"#", std::nullopt},
        {" #aBc123\n", 0xABC123},
        {"1F8A4C", 0x1F8A4C},
        {"#000000", 0x000000},
        {"\t#ffffff  ", 0xFFFFFF},
        // Unicode white space is trimmed too (no-break space, line separator).
        {"\xC2\xA0#1F8A4C\xE2\x80\xA8", 0x1F8A4C},
        {"#12 456", std::nullopt},
        // Three two-byte letters are six bytes but only three characters.
        {"#\xC3\x84\xC3\x84\xC3\x84", std::nullopt},
        // The sign is one of the six characters of an unsigned parse.
        {"+ABCDE", 0x0ABCDE},
        {"#+ABCDE", 0x0ABCDE},
        {"-00000", 0},
        {"-00001", std::nullopt},
        {"++1234", std::nullopt},
        {"+-1234", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("<none>"));
        const auto color = colorFromHexString(c.text ? std::optional<std::string_view>(*c.text) : std::nullopt);
        ASSERT_EQ(color.has_value(), c.value.has_value());
        if (!color) continue;
        EXPECT_EQ(hexValue(*color), *c.value);
        EXPECT_EQ(color->alpha(), 1.0);
    }
}

TEST(ColorHex, ParsedChannelsAreTheBytesOver255) {
    const auto color = colorFromHexString(" #aBc123\n");
    ASSERT_TRUE(color);
    EXPECT_EQ(*color, Color::srgb(171 / 255.0, 193 / 255.0, 35 / 255.0));
}

TEST(ColorHex, ValueRoundsHalvesAwayFromZeroAndClamps) {
    struct Case {
        Color color;
        std::uint32_t value;
    };
    const Case cases[] = {
        {Color::srgb(1, 0.5, 0), 0xFF8000},               // 127.5 rounds up
        {colorFromHex(0x1F8A4C), 0x1F8A4C},               // round trip
        {colorFromHex(0x1F8A4C, 0.3), 0x1F8A4C},          // opacity is not part of the value
        {Color::srgb(1.2, -0.1, 0.502), 0xFF0080},        // out of range clamps
    };
    for (const auto& c : cases) EXPECT_EQ(hexValue(c.color), c.value) << std::hex << c.value;
    EXPECT_EQ(colorFromHex(0x123456, 0.25).alpha(), 0.25);
}

}  // namespace
