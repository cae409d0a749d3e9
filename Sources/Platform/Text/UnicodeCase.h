#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zevro::platform {

// Case, digit and spacing helpers over UTF-8 text for the readers of
// hand-written text files. Invalid UTF-8 sequences are kept as bytes and
// treated as no letter, digit or space.

/// Full Unicode lower-casing, with no locale.
std::string lowercased(std::string_view text);
/// Full Unicode upper-casing, with no locale ("ß" becomes "SS").
std::string uppercased(std::string_view text);

/// Whether any character of `text` is a letter (general category L*).
bool containsLetter(std::string_view text);
/// How many characters `text` holds (an invalid byte counts as one).
std::size_t characterCount(std::string_view text);

/// A space separator (general category Zs) or a tab.
bool isHorizontalSpace(char32_t character);

/// `text` without leading and trailing horizontal spaces.
std::string trimmingHorizontalSpaces(std::string_view text);

/// True when `text` is not empty and every character has a Unicode numeric
/// type (decimal digit, letter number or other number).
bool consistsOfNumericCharacters(std::string_view text);

/// The pieces of `text` between runs of Unicode white space and line breaks.
std::vector<std::string> splitAtWhitespace(std::string_view text);

/// The pieces between line feeds and carriage returns (LF, CR and CR LF
/// alike), empty pieces dropped.
std::vector<std::string_view> nonEmptyLines(std::string_view text);

/// `text` without a leading UTF-8 byte-order mark, which some editors write
/// at the start of a text file.
std::string_view withoutByteOrderMark(std::string_view text);

/// The pieces between runs of the ASCII `separators`, empty pieces dropped.
std::vector<std::string_view> splitAtAny(std::string_view text, std::string_view separators);

}  // namespace zevro::platform
