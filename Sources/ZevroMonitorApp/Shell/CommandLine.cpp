/*
 * Answers questions about the argument list by exact string matches, taking the values after the
 * first occurrence of an option. Also provides strict number parsers that accept text only when
 * all of it is consumed.
 */
#include "ZevroMonitorApp/Shell/CommandLine.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zevro {

bool CommandLine::has(std::string_view flag) const {
    return std::find(arguments_.begin(), arguments_.end(), flag) != arguments_.end();
}

std::optional<std::vector<std::string>> CommandLine::values(std::string_view option, std::size_t required,
                                                            std::size_t optional) const {
    auto found = std::find(arguments_.begin(), arguments_.end(), option);
    if (found == arguments_.end()) return std::nullopt;
    // Counts the elements after the match: with {"p", "--x", "a"} and option "--x", available is
    // 1.
    const auto available = static_cast<std::size_t>(arguments_.end() - found - 1);
    if (available < required) return std::nullopt;
    // With required 1, optional 2 and available 1, taken is 1; with available 5 it is 3.
    const std::size_t taken = std::min(available, required + optional);
    return std::vector<std::string>(found + 1, found + 1 + static_cast<std::ptrdiff_t>(taken));
}

std::optional<std::vector<std::string>> CommandLine::rest(std::string_view option) const {
    auto found = std::find(arguments_.begin(), arguments_.end(), option);
    if (found == arguments_.end()) return std::nullopt;
    return std::vector<std::string>(found + 1, arguments_.end());
}

bool CommandLine::anyBeginsWith(std::string_view prefix) const {
    return std::any_of(arguments_.begin(), arguments_.end(), [&](const std::string& a) { return a.starts_with(prefix); });
}

std::optional<std::int64_t> parseWholeInteger(std::string_view text) {
    std::int64_t value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // A leading plus is skipped because from_chars does not accept one; "+" alone then leaves
    // nothing and fails the begin == end test.
    if (begin != end && *begin == '+') ++begin;
    const auto [stop, error] = std::from_chars(begin, end, value);
    // "12x" stops before 'x' and fails; a value beyond the int64 range sets an error and fails.
    if (begin == end || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

std::optional<double> parseWholeDecimal(std::string_view text) {
    double value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') ++begin;
    // The fixed format stops at an exponent, so "1e3" leaves "e3" unread and fails. Infinity and
    // NaN are rejected by the isfinite test.
    const auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::fixed);
    if (begin == end || error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<std::uint16_t> parsePort(std::string_view text) {
    const auto value = parseWholeInteger(text);
    // "65536" and "-1" give none; "+80" gives 80.
    if (!value || *value < 0 || *value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

}  // namespace zevro
