/*
 * Pins the text form of identity values. encode prefixes each part with its UTF-8 byte count and a
 * colon. number prints floats, doubles and integers as plain decimals that read back as the same
 * value.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "ZevroMonitorApp/Model/IdentityText.h"

using namespace zevro;

TEST(IdentityText, PartsArePrefixedWithTheirByteCount) {
    // "7" is one byte, giving "1:7", and "Cue" is three, giving "3:Cue"; the parts join with no
    // separator because each count marks where its part ends.
    EXPECT_EQ(IdentityText::encode({"7", "Cue"}), "1:73:Cue");
    EXPECT_EQ(IdentityText::encode({"", "x"}), "0:1:x");
    // Byte count, not character count.
    EXPECT_EQ(IdentityText::encode({"\u00e9"}), "2:\u00e9");
    EXPECT_EQ(IdentityText::encode({}), "");
}

TEST(IdentityText, NumbersReadBackAsTheSameValue) {
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {3.0f, "3.0"},    {0.0f, "0.0"},   {-0.0f, "-0.0"},     {-0.5f, "-0.5"},
        {-23.1f, "-23.1"}, {0.1f, "0.1"},  {1e-5f, "0.00001"},    {16777216.0f, "16777216.0"},
        // Never an exponent, even where it would be shorter: whole values print exactly.
        {1e20f, "100000002004087734272.0"}, {400000.0f, "400000.0"}, {1e5f, "100000.0"},
        {std::numeric_limits<float>::quiet_NaN(), "nan"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = IdentityText::number(c.value);
        EXPECT_EQ(text, c.text);
        if (std::isfinite(c.value)) {
            // NaN never equals itself, so only finite values are read back and compared.
            EXPECT_EQ(std::stof(text), c.value);
        }
    }
    EXPECT_EQ(IdentityText::number(0.1), "0.1");
    EXPECT_EQ(IdentityText::number(400000.0), "400000.0");
    EXPECT_EQ(IdentityText::number(1e-7), "0.0000001");
    // The smallest subnormal and the largest double must print so that from_chars recovers them
    // exactly, with however many digits that takes.
    for (const double extreme : {std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max()}) {
        const std::string text = IdentityText::number(extreme);
        double read = 0;
        std::from_chars(text.data(), text.data() + text.size(), read);
        EXPECT_EQ(read, extreme) << text;
    }
    EXPECT_EQ(IdentityText::number(std::uint64_t{18446744073709551615u}), "18446744073709551615");
    EXPECT_EQ(IdentityText::number(std::int64_t{-3}), "-3");
    EXPECT_EQ(IdentityText::flag(true), "true");
}
