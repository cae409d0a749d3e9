/*
 * Case mapping, letter and digit tests, trimming and splitting over UTF-8 text, built on GLib's
 * character tables. forEachCharacter decodes one character at a time and reports each invalid byte
 * as a one-byte U+FFFD, so bad input is neither lost nor taken for a letter, digit or space. Case
 * mapping hands whole valid runs to GLib and copies NULs and invalid bytes through unchanged. The
 * splitters return views into the caller's text.
 */
#include "Platform/Text/UnicodeCase.h"

#include <glib.h>

#include <memory>

#include "Platform/Text/UnicodeText.h"

namespace zevro::platform {
namespace {

// Calls `visit(character, begin, end)` per character; an invalid byte is
// visited alone as U+FFFD so nothing is lost.
template <typename Visit>
void forEachCharacter(std::string_view text, Visit visit) {
    std::size_t i = 0;
    while (i < text.size()) {
        // GLib returns -1 or -2 for a malformed or truncated sequence; the length then stays 1, so
        // the walk resumes at the next byte.
        const gunichar c = g_utf8_get_char_validated(text.data() + i, static_cast<gssize>(text.size() - i));
        std::size_t length = 1;
        char32_t character = 0xFFFD;
        if (c != static_cast<gunichar>(-1) && c != static_cast<gunichar>(-2)) {
            character = static_cast<char32_t>(c);
            length = static_cast<std::size_t>(g_utf8_skip[static_cast<unsigned char>(text[i])]);
        }
        visit(character, i, i + length);
        i += length;
    }
}

}  // namespace

namespace {

// Valid runs are mapped whole, so context rules such as the final sigma
// apply; invalid bytes and NULs are kept in place between runs.
std::string mappedCase(std::string_view text, gchar* (*map)(const gchar*, gssize)) {
    std::string result;
    result.reserve(text.size());
    std::size_t runStart = 0;
    // Maps the pending run from runStart to end; a null GLib result copies the run unchanged.
    const auto flush = [&](std::size_t end) {
        if (end == runStart) return;
        std::unique_ptr<gchar, decltype(&g_free)> mapped(map(text.data() + runStart, static_cast<gssize>(end - runStart)),
                                                         &g_free);
        result += mapped ? mapped.get() : std::string(text.substr(runStart, end - runStart));
    };
    forEachCharacter(text, [&](char32_t c, std::size_t from, std::size_t to) {
        // Only a NUL or a one-byte U+FFFD breaks a run. A genuine U+FFFD is three bytes long, so
        // it is mapped along with its run.
        const bool kept = c == 0 || (c == 0xFFFD && to - from == 1);
        if (!kept) return;
        flush(from);
        result.append(text.substr(from, to - from));
        runStart = to;
    });
    flush(text.size());
    return result;
}

}  // namespace

bool containsLetter(std::string_view text) {
    bool found = false;
    forEachCharacter(text, [&](char32_t c, std::size_t, std::size_t) {
        found = found || g_unichar_isalpha(static_cast<gunichar>(c));
    });
    return found;
}

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    forEachCharacter(text, [&](char32_t, std::size_t, std::size_t) { ++count; });
    return count;
}

std::string lowercased(std::string_view text) { return mappedCase(text, &g_utf8_strdown); }

std::string uppercased(std::string_view text) { return mappedCase(text, &g_utf8_strup); }

bool isHorizontalSpace(char32_t character) {
    return character == U'\t' || g_unichar_type(static_cast<gunichar>(character)) == G_UNICODE_SPACE_SEPARATOR;
}

std::string trimmingHorizontalSpaces(std::string_view text) {
    // first == text.size() means no non-space has been seen yet, so empty or all-space text gives
    // "", and "\t ab \t" gives "ab".
    std::size_t first = text.size();
    std::size_t last = 0;
    forEachCharacter(text, [&](char32_t c, std::size_t from, std::size_t to) {
        if (isHorizontalSpace(c)) return;
        if (first == text.size()) first = from;
        last = to;
    });
    return first == text.size() ? std::string() : std::string(text.substr(first, last - first));
}

bool consistsOfNumericCharacters(std::string_view text) {
    // Empty text is false. A U+FFFD for an invalid byte is not numeric, so it also makes the
    // result false.
    bool all = !text.empty();
    forEachCharacter(text, [&](char32_t c, std::size_t, std::size_t) {
        switch (g_unichar_type(static_cast<gunichar>(c))) {
            case G_UNICODE_DECIMAL_NUMBER:
            case G_UNICODE_LETTER_NUMBER:
            case G_UNICODE_OTHER_NUMBER: break;
            default: all = false;
        }
    });
    return all;
}

std::vector<std::string> splitAtWhitespace(std::string_view text) {
    std::vector<std::string> pieces;
    std::string current;
    forEachCharacter(text, [&](char32_t c, std::size_t from, std::size_t to) {
        // Invalid bytes are not white space, so they stay inside pieces; runs of separators give
        // no empty pieces.
        if (isWhitespaceOrNewline(c)) {
            if (!current.empty()) pieces.push_back(std::move(current));
            current.clear();
            return;
        }
        current.append(text.substr(from, to - from));
    });
    if (!current.empty()) pieces.push_back(std::move(current));
    return pieces;
}

// CR and LF are each separators, so "a\r\n\r\nb" gives "a" and "b".
std::vector<std::string_view> nonEmptyLines(std::string_view text) { return splitAtAny(text, "\r\n"); }

std::string_view withoutByteOrderMark(std::string_view text) {
    constexpr std::string_view mark = "\xEF\xBB\xBF";
    // Only one leading mark is removed.
    if (text.starts_with(mark)) text.remove_prefix(mark.size());
    return text;
}

std::vector<std::string_view> splitAtAny(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> pieces;
    std::size_t i = 0;
    while (i < text.size()) {
        // Each pass skips separators to the start of a piece and ends it at the next separator.
        // For example, ",a,,b," split at "," gives "a" and "b".
        const std::size_t start = text.find_first_not_of(separators, i);
        if (start == std::string_view::npos) break;
        std::size_t end = text.find_first_of(separators, start);
        if (end == std::string_view::npos) end = text.size();
        pieces.push_back(text.substr(start, end - start));
        i = end;
    }
    return pieces;
}

}  // namespace zevro::platform
