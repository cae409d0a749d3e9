/*
 * Exercises the helpers from UnicodeText.h: trimming, NFC normalisation, UTF-8 validation, case-
 * and accent-insensitive folding, file-browser ordering, character classes and grapheme-aware
 * prefixes. Inputs are spelled as raw UTF-8 bytes so that invalid sequences can be written. Where
 * a NUL is involved the std::string is built with an explicit length, since a plain literal would
 * end at the NUL. Trimming and normalisation turn invalid bytes into U+FFFD (EF BF BD), while
 * isValidUTF8 reports them as invalid.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Platform/Text/UnicodeText.h"

using namespace zevro::platform;

namespace {

TEST(UnicodeTrim, RemovesUnicodeWhitespaceAndLineBreaksAtBothEndsOnly) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // Only leading and trailing runs are removed. Inner whitespace, a zero-width space and NUL are
    // all left alone.
    const Case cases[] = {
        {"  Day  ", "Day"},
        {"\t\n\v\f\rDay\r\n", "Day"},
        {"\xC2\xA0No-break\xC2\xA0", "No-break"},             // U+00A0
        {"\xE3\x80\x80Ideographic\xE3\x80\x80", "Ideographic"},  // U+3000
        {"\xC2\x85Next line\xE2\x80\xA8", "Next line"},         // U+0085, U+2028
        {"\xE2\x80\x83" "Em space\xE2\x80\xA9", "Em space"},      // U+2003, U+2029
        {"  inner  blanks  ", "inner  blanks"},
        {"\xE2\x80\x8BZero width\xE2\x80\x8B", "\xE2\x80\x8BZero width\xE2\x80\x8B"},  // U+200B is a format character
        {" \t\n ", ""},
        {"", ""},
        {std::string(" a\0b ", 5), std::string("a\0b", 3)},  // NUL is kept
    };
    // Streaming c.input into the failure message names the failing row.
    for (const Case& c : cases) EXPECT_EQ(trimmingWhitespaceAndNewlines(c.input), c.expected) << c.input;
}

TEST(UnicodeTrim, InvalidUTF8BecomesReplacementCharacters) {
    // The lone 0xFF becomes one U+FFFD, and the spaces around it are then trimmed.
    EXPECT_EQ(trimmingWhitespaceAndNewlines(" a\xFF "), "a\xEF\xBF\xBD");
    // 0xC3 opens a two-byte sequence, and a NUL cannot continue it. So both 0xC3 and the orphan
    // continuation 0xA9 become U+FFFD, giving 3 + 1 + 3 = 7 bytes.
    EXPECT_EQ(normalizedNFC(std::string("\xC3\0\xA9", 3)), std::string("\xEF\xBF\xBD\0\xEF\xBF\xBD", 7));
    // A lead byte with no continuation at the end of the input is incomplete.
    EXPECT_FALSE(isValidUTF8("\xC3"));
    EXPECT_FALSE(isValidUTF8("\xED\xA0\x80"));  // an encoded surrogate
    // An embedded NUL is valid UTF-8, and the length 6 keeps the trailing x.
    EXPECT_TRUE(isValidUTF8(std::string("Caf\xC3\xA9\0x", 6)));
}

TEST(UnicodeNormalization, ComposesCanonicallyOnly) {
    EXPECT_EQ(normalizedNFC("Cafe\xCC\x81"), "Caf\xC3\xA9");            // e + combining acute
    EXPECT_EQ(normalizedNFC("Caf\xC3\xA9"), "Caf\xC3\xA9");
    EXPECT_EQ(normalizedNFC("\xEF\xAC\x81"), "\xEF\xAC\x81");            // the fi ligature is no canonical composition
    // Composition works past the NUL: e plus U+0301 becomes the two-byte é, so 5 bytes shrink to
    // 4.
    EXPECT_EQ(normalizedNFC(std::string("A\0e\xCC\x81", 5)), std::string("A\0\xC3\xA9", 4));
}

TEST(UnicodeFolding, IgnoresCaseAndAccents) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"Caf\xC3\xA9", "cafe"},
        {"CAFE\xCC\x81", "cafe"},
        {"\xC3\x87" "a Va", "ca va"},            // Ç
        {"Stra\xC3\x9F" "e", "strasse"},         // ß folds to ss
        {"\xC3\x85ngstr\xC3\xB6m", "angstrom"},  // Å, ö
        {"Loudness", "loudness"},
    };
    // Folding lower-cases, drops diacritics and expands ß to ss, so precomposed and decomposed
    // spellings fold alike.
    for (const Case& c : cases) EXPECT_EQ(foldedForMatching(c.input), c.expected) << c.input;
}

TEST(FileBrowserOrder, IgnoresCaseAndComparesDigitRunsByValue) {
    // A plain byte order would put Beta before alpha and Scene 10 before Scene 2.
    std::vector<std::string> names{"Scene 10", "Beta", "Scene 2", "alpha", "scene 1", "Scene 2b"};
    // stable_sort needs a strict weak order, so compareForFileBrowser must give consistent signs
    // for every pair.
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return compareForFileBrowser(a, b) < 0; });
    const std::vector<std::string> expected{"alpha", "Beta", "scene 1", "Scene 2", "Scene 2b", "Scene 10"};
    EXPECT_EQ(names, expected);
}

TEST(FileBrowserOrder, IsTotalAndMatchesItsKey) {
    EXPECT_EQ(compareForFileBrowser("Mix", "Mix"), 0);
    // Names that fold alike still compare non-zero, so two distinct strings are never reported as
    // equal.
    EXPECT_NE(compareForFileBrowser("Mix", "mix"), 0);  // alike when folded, still distinct
    // Swapping the arguments flips the sign of the result.
    EXPECT_EQ(compareForFileBrowser("Mix", "mix") < 0, compareForFileBrowser("mix", "Mix") > 0);
    // A name that is a prefix of another sorts first, which is why Scene 2 comes before Scene 2b.
    EXPECT_LT(compareForFileBrowser("a", "ab"), 0);
    // The sort key orders like the comparison, so keys can be computed once and compared instead.
    EXPECT_EQ(fileBrowserSortKey("Scene 2") < fileBrowserSortKey("Scene 10"), true);
}

TEST(CharacterClasses, ControlAndFormatCharacters) {
    struct Case {
        char32_t character;
        bool controlOrFormat;
    };
    // Cc and Cf characters count. The space, the no-break space, a combining mark and the line
    // separator do not.
    const Case cases[] = {
        {U'\0', true}, {U'\a', true}, {U'\x7F', true}, {U'\x85', true},  // Cc
        {U'\u00AD', true}, {U'\u200B', true}, {U'\u200E', true}, {U'\uFEFF', true},  // Cf
        {U'a', false}, {U' ', false}, {U'\u00A0', false}, {U'\u0301', false}, {U'\u2028', false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isControlOrFormat(c.character), c.controlOrFormat) << static_cast<unsigned>(c.character);
    }
    EXPECT_TRUE(containsControlOrFormat("Mix\xE2\x80\x8B"));
    EXPECT_TRUE(containsControlOrFormat(std::string("a\0b", 3)));
    EXPECT_FALSE(containsControlOrFormat("Caf\xC3\xA9 2"));
}

TEST(CharacterClasses, WhitespaceOrNewline) {
    for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\x85', U'\u00A0', U'\u2003', U'\u2028', U'\u3000'}) {
        EXPECT_TRUE(isWhitespaceOrNewline(c)) << static_cast<unsigned>(c);
    }
    // NUL, the zero-width space and U+001F are neither whitespace nor newlines.
    for (char32_t c : {U'a', U'\0', U'\u200B', U'\x1F'}) EXPECT_FALSE(isWhitespaceOrNewline(c)) << static_cast<unsigned>(c);
}

TEST(UnicodeText, PrefixCountsUserPerceivedCharacters) {
    EXPECT_EQ(prefixOfCharacters("abcdef", 3), "abc");
    // Asking for more characters than exist returns the whole string.
    EXPECT_EQ(prefixOfCharacters("ab", 48), "ab");
    // Three multi-byte characters count as three, not by their bytes.
    EXPECT_EQ(prefixOfCharacters("\u2286\u2192\u00D7x", 3), "\u2286\u2192\u00D7");
    // A combining accent and an emoji joined by a zero-width joiner stay with their character.
    EXPECT_EQ(prefixOfCharacters("e\u0301f", 1), "e\u0301");
    // Woman, zero-width joiner and laptop form one cluster, so a count of 1 keeps all three
    // scalars.
    EXPECT_EQ(prefixOfCharacters("\U0001F469\u200D\U0001F4BBz", 1), "\U0001F469\u200D\U0001F4BB");
    EXPECT_EQ(prefixOfCharacters("abc", 0), "");
}

}  // namespace
