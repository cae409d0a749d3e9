/*
 * Checks the case, trimming, numeric and splitting helpers from UnicodeCase.h by calling them on
 * literal inputs and comparing whole results. Case mapping may change a character's length, and it
 * passes bytes that are not UTF-8 through unchanged. Trimming removes horizontal spaces only. The
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "Platform/Text/UnicodeCase.h"

namespace zevro::platform {
namespace {

TEST(UnicodeCaseTest, LowerCasingIsFullUnicodeAndKeepsInvalidBytes) {
    // Whole runs are lowered, so a final sigma is recognised.
    EXPECT_EQ(lowercased("Preamp: ÄÖÜ ΣΑΣ"), "preamp: äöü σας");
    EXPECT_EQ(lowercased("\u0130"), "i\u0307");  // one character lowers to two
    // 0xFF is not valid UTF-8. The three-byte length is given explicitly, and that byte must come
    // back in place while the A and B around it are lowered.
    EXPECT_EQ(lowercased(std::string("A\xff" "B", 3)), std::string("a\xff" "b", 3));
}

TEST(UnicodeCaseTest, UpperCasingIsFullUnicodeAndKeepsInvalidBytes) {
    EXPECT_EQ(uppercased("Sources · größe σας"), "SOURCES · GRÖSSE ΣΑΣ");  // ß upper-cases to two letters
    EXPECT_EQ(uppercased(std::string("a\xff" "b", 3)), std::string("A\xff" "B", 3));
    EXPECT_EQ(uppercased(""), "");
}

TEST(UnicodeCaseTest, HorizontalTrimmingLeavesOtherWhitespace) {
    EXPECT_EQ(trimmingHorizontalSpaces(" \t\u00A0\u2003x y\u3000 "), "x y");
    // U+2028 (line separator) and U+000B (vertical tab) are not horizontal spaces, so nothing is
    // trimmed.
    EXPECT_EQ(trimmingHorizontalSpaces("\u2028x\u000B"), "\u2028x\u000B");
    EXPECT_EQ(trimmingHorizontalSpaces(" \t "), "");
}

TEST(UnicodeCaseTest, NumericCharacters) {
    // Arabic-Indic digits, a Roman numeral and a vulgar fraction all count as numeric characters.
    for (const char* digits : {"12", "\u0663\u0664", "\u2167", "\u00BD"}) EXPECT_TRUE(consistsOfNumericCharacters(digits)) << digits;
    // The empty string is rejected, and so is any string with a letter, point, sign or space mixed
    // in.
    for (const char* other : {"", "1a", "1.5", "-1", " 1"}) EXPECT_FALSE(consistsOfNumericCharacters(other)) << other;
}

TEST(UnicodeCaseTest, Splitting) {
    EXPECT_EQ(splitAtWhitespace(" a\u2003b\nc\u3000 "), (std::vector<std::string>{"a", "b", "c"}));
    // CRLF is one break, while a lone CR or LF each ends a line. The empty lines between "\n\n"
    // and "\r" are dropped.
    EXPECT_EQ(nonEmptyLines("a\r\nb\rc\n\n\rd"), (std::vector<std::string_view>{"a", "b", "c", "d"}));
    // Every listed byte is a separator, and runs of them, leading ones included, yield no empty
    // pieces.
    EXPECT_EQ(splitAtAny("::a: b\t", " \t:"), (std::vector<std::string_view>{"a", "b"}));
    EXPECT_TRUE(nonEmptyLines("\r\n\n").empty());
}

}  // namespace
}  // namespace zevro::platform
