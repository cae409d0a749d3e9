/*
 * Unicode validation, trimming, normalization, matching keys and sort keys over UTF-8 text, built
 * on GLib. Because GLib stops at or rejects NUL, eachSegment splits text at each NUL, transforms
 * every NUL-free segment and joins the results with a chosen byte. validUTF8 repairs bad sequences
 * segment by segment. Every public function except isValidUTF8 and the single-character tests
 * works on that repaired copy, so the internal forEachCharacter can assume valid input.
 */
#include "Platform/Text/UnicodeText.h"

#include <glib.h>

#include <memory>

namespace zevro::platform {
namespace {

struct GFreeDeleter {
    void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFreeDeleter>;

// Takes ownership of a GLib-allocated string, frees it, and maps a null result to an empty string.
std::string taken(gchar* text) {
    GText owner(text);
    return owner ? std::string(owner.get()) : std::string();
}

// GLib's string functions stop at NUL (and its validator rejects it), so
// text is handled in NUL-free segments, joined again by `joiner`.
template <typename Transform>
std::string eachSegment(std::string_view text, Transform transform, char joiner = '\0') {
    std::string result;
    for (;;) {
        // With no NUL, end is npos and the whole text is one segment. "a\0b" becomes
        // transform("a") + joiner + transform("b"), and a trailing NUL yields one last transform
        // of an empty segment.
        const std::size_t end = text.find('\0');
        result += transform(std::string(text.substr(0, end)));
        if (end == std::string_view::npos) return result;
        result.push_back(joiner);
        text.remove_prefix(end + 1);
    }
}

// Valid UTF-8 of `text`, NUL characters kept.
std::string validUTF8(std::string_view text) {
    if (isValidUTF8(text)) return std::string(text);
    return eachSegment(text, [](const std::string& segment) {
        if (isValidUTF8(segment)) return segment;
        return taken(g_utf8_make_valid(segment.data(), static_cast<gssize>(segment.size())));
    });
}

template <typename Visit>
void forEachCharacter(const std::string& valid, Visit visit) {
    const char* p = valid.data();
    const char* end = p + valid.size();
    while (p < end) {
        const char* next = *p == '\0' ? p + 1 : g_utf8_next_char(p);
        visit(static_cast<char32_t>(*p == '\0' ? 0 : g_utf8_get_char(p)), p, next);
        p = next;
    }
}

std::string fold(const std::string& segment) {
    GText decomposed(g_utf8_normalize(segment.c_str(), -1, G_NORMALIZE_NFD));
    if (!decomposed) return segment;
    std::string unmarked;
    const std::string text(decomposed.get());
    forEachCharacter(text, [&](char32_t c, const char* from, const char* to) {
        // Dropping non-spacing marks after NFD strips accents: "É" decomposes to "E" plus U+0301,
        // keeps "E", and case folding then gives "e".
        if (g_unichar_type(c) != G_UNICODE_NON_SPACING_MARK) unmarked.append(from, to);
    });
    return taken(g_utf8_casefold(unmarked.c_str(), -1));
}

std::string collationKey(const std::string& segment) {
    return taken(g_utf8_collate_key_for_filename(segment.c_str(), -1));
}

}  // namespace

bool isValidUTF8(std::string_view text) {
    for (;;) {
        const std::size_t end = text.find('\0');
        const std::string_view segment = text.substr(0, end);
        if (!g_utf8_validate_len(segment.data(), static_cast<gsize>(segment.size()), nullptr)) return false;
        if (end == std::string_view::npos) return true;
        text.remove_prefix(end + 1);
    }
}

bool isWhitespaceOrNewline(char32_t c) {
    // These control characters and NEL count as line breaks but are not in a Z category, so they
    // are tested by code point first.
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
    switch (g_unichar_type(static_cast<gunichar>(c))) {
        case G_UNICODE_SPACE_SEPARATOR:
        case G_UNICODE_LINE_SEPARATOR:
        case G_UNICODE_PARAGRAPH_SEPARATOR: return true;
        default: return false;
    }
}

std::string trimmingWhitespaceAndNewlines(std::string_view text) {
    const std::string valid = validUTF8(text);
    std::size_t first = valid.size();
    std::size_t last = 0;
    forEachCharacter(valid, [&](char32_t c, const char* from, const char* to) {
        if (isWhitespaceOrNewline(c)) return;
        // Offsets are taken in the repaired copy, so the result holds U+FFFD where the input had
        // bad bytes.
        if (first == valid.size()) first = static_cast<std::size_t>(from - valid.data());
        last = static_cast<std::size_t>(to - valid.data());
    });
    return first == valid.size() ? std::string() : valid.substr(first, last - first);
}

std::string normalizedNFC(std::string_view text) {
    return eachSegment(validUTF8(text), [](const std::string& segment) {
        GText composed(g_utf8_normalize(segment.c_str(), -1, G_NORMALIZE_NFC));
        return composed ? std::string(composed.get()) : segment;
    });
}

std::string foldedForMatching(std::string_view text) { return eachSegment(validUTF8(text), fold); }

std::string fileBrowserSortKey(std::string_view text) {
    const std::string valid = validUTF8(text);
    // Collation keys hold no NUL, so NUL separates the tiers: a shorter
    // first tier sorts first, as it should.
    // A NUL inside the text joins its segments with U+0001's byte instead.
    std::string key = eachSegment(eachSegment(valid, fold), collationKey, '\1');
    key.push_back('\0');
    key += eachSegment(valid, collationKey, '\1');
    key.push_back('\0');
    key += valid;
    return key;
}

int compareForFileBrowser(std::string_view a, std::string_view b) {
    return fileBrowserSortKey(a).compare(fileBrowserSortKey(b));
}

bool isControlOrFormat(char32_t c) {
    const GUnicodeType type = g_unichar_type(static_cast<gunichar>(c));
    return type == G_UNICODE_CONTROL || type == G_UNICODE_FORMAT;
}

bool containsControlOrFormat(std::string_view text) {
    bool found = false;
    // NUL is visited as code 0, a Cc character, so any embedded NUL makes this true. Repaired bad
    // bytes become U+FFFD, which is neither Cc nor Cf.
    forEachCharacter(validUTF8(text), [&](char32_t c, const char*, const char*) { found = found || isControlOrFormat(c); });
    return found;
}

std::string prefixOfCharacters(std::string_view text, std::size_t count) {
    const std::string valid = validUTF8(text);
    std::size_t started = 0;
    bool joined = false;
    std::string result;
    bool done = false;
    forEachCharacter(valid, [&](char32_t c, const char* from, const char* to) {
        if (done) return;
        // A character extends the previous one when it is a mark, a variation selector, a
        // skin-tone modifier or a ZWJ, or when it follows a ZWJ. Only characters that do not
        // extend count toward `count`.
        const bool extends = joined || g_unichar_ismark(c) || (c >= 0xFE00 && c <= 0xFE0F) ||
                             (c >= 0xE0100 && c <= 0xE01EF) || (c >= 0x1F3FB && c <= 0x1F3FF) || c == 0x200D;
        joined = c == 0x200D;
        if (!extends) {
            // Stops at the first non-extending character past `count`, so trailing marks stay
            // attached: with count 1, "e" U+0301 "x" gives "e" U+0301.
            if (started == count) {
                done = true;
                return;
            }
            ++started;
        }
        result.append(from, to);
    });
    return result;
}

}  // namespace zevro::platform
