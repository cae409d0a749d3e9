#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zevro::platform {

// Unicode helpers over UTF-8 text. Invalid UTF-8 is first made valid
// (each bad sequence becomes U+FFFD), so every function accepts any bytes.

/// True when `text` is well-formed UTF-8 (NUL characters allowed).
bool isValidUTF8(std::string_view text);

/// Unicode white space (general category Z) or a line break (U+0009 to U+000D, U+0085).
bool isWhitespaceOrNewline(char32_t character);

/// `text` without leading and trailing white space and line breaks.
std::string trimmingWhitespaceAndNewlines(std::string_view text);

/// Unicode Normalization Form C (canonical composition).
std::string normalizedNFC(std::string_view text);

/// A form for case- and accent-insensitive matching: canonical
/// decomposition, non-spacing marks (Mn) removed, then case folding.
std::string foldedForMatching(std::string_view text);

/// The order of the system file browser: case-insensitive, runs of digits
/// compared by numeric value, then the locale's collation; texts that
/// collate alike are ordered by their bytes, so the order is total.
/// Negative, zero or positive as `a` sorts before, with or after `b`.
int compareForFileBrowser(std::string_view a, std::string_view b);

/// A key whose byte order (std::string comparison) is `compareForFileBrowser`.
std::string fileBrowserSortKey(std::string_view text);

/// A control (Cc) or format (Cf) character.
bool isControlOrFormat(char32_t character);

/// True when any character of `text` is a control or format character.
bool containsControlOrFormat(std::string_view text);

/// The first `count` user-perceived characters of `text`: a combining mark,
/// a variation selector, an emoji modifier or what a zero-width joiner binds
/// stays with the character before it. The whole text when it is shorter.
std::string prefixOfCharacters(std::string_view text, std::size_t count);

}  // namespace zevro::platform
