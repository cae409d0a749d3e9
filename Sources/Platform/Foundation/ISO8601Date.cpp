/*
 * Formats system-clock moments as UTC date-times and parses them back. It splits a moment into
 * calendar fields with std::chrono's calendar types. Every parsed value is bounded to the whole
 * seconds the clock can represent, so conversions never overflow.
 */
#include "Platform/Foundation/ISO8601Date.h"

#include <cstdio>

namespace zevro::platform {
namespace {

using namespace std::chrono;

struct Fields {
    int year, month, day, hour, minute, second;
};

// Flooring to seconds and then to days keeps the time of day non-negative before the epoch: one
// second before it is the previous day at 23:59:59.
Fields fieldsOf(SystemTime time) {
    const auto seconds = floor<std::chrono::seconds>(time);
    const auto days = floor<std::chrono::days>(seconds);
    const year_month_day date(days);
    const hh_mm_ss clock(seconds - days);
    return {static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
            static_cast<int>(static_cast<unsigned>(date.day())), static_cast<int>(clock.hours().count()),
            static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count())};
}

std::string format(SystemTime time, const char* pattern) {
    const Fields f = fieldsOf(time);
    char text[48];
    // Month, day and time fields are bounded and even the widest int year leaves the text well
    // under 48 bytes, so nothing is truncated.
    std::snprintf(text, sizeof text, pattern, f.year, f.month, f.day, f.hour, f.minute, f.second);
    return text;
}

// A fixed-width run of decimal digits at `position`.
std::optional<int> digits(std::string_view text, std::size_t position, std::size_t count) {
    // Fails when the run would pass the end, so short input is rejected before any separator is
    // looked at.
    if (position + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = position; i < position + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool is(std::string_view text, std::size_t position, char c) { return position < text.size() && text[position] == c; }

// Whole seconds the clock can hold, inside its integer range.
constexpr auto kEarliest = ceil<seconds>(SystemTime::min().time_since_epoch()).count();
constexpr auto kLatest = floor<seconds>(SystemTime::max().time_since_epoch()).count();

}  // namespace

std::string iso8601String(SystemTime time) { return format(time, "%04d-%02d-%02dT%02d:%02d:%02dZ"); }

std::string iso8601BasicString(SystemTime time) { return format(time, "%04d%02d%02dT%02d%02d%02dZ"); }

std::optional<SystemTime> parseISO8601(std::string_view text) {
    // All six fields are read at fixed offsets first. Each one needs the text to reach its
    // position, which also guarantees at least 19 characters for substr(19) below.
    const auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    if (!is(text, 4, '-') || !is(text, 7, '-') || !(is(text, 10, 'T') || is(text, 10, 't')) || !is(text, 13, ':') ||
        !is(text, 16, ':')) {
        return std::nullopt;
    }
    // Field ranges are checked here; date.ok() below rejects a day past the end of its month.
    if (*hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    const year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                              std::chrono::day(static_cast<unsigned>(*day))};
    if (!date.ok()) return std::nullopt;

    std::chrono::seconds offset{0};
    const std::string_view zone = text.substr(19);
    if (zone == "Z" || zone == "z") {
        // UTC
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        // Only the exact six-character form reaches here: "+05:30" gives an offset of 19800
        // seconds.
        const auto offsetHours = digits(zone, 1, 2), offsetMinutes = digits(zone, 4, 2);
        if (!offsetHours || !offsetMinutes || *offsetHours > 23 || *offsetMinutes > 59) return std::nullopt;
        offset = hours(*offsetHours) + minutes(*offsetMinutes);
        if (zone[0] == '-') offset = -offset;
    } else {
        return std::nullopt;
    }
    // The offset is subtracted to reach UTC, so 12:00:00+05:30 becomes 06:30:00Z. The sum is kept
    // in seconds and range-checked before it is converted to the clock's own duration.
    const sys_seconds moment = sys_days(date) + hours(*hour) + minutes(*minute) + std::chrono::seconds(*second) - offset;
    const auto count = moment.time_since_epoch().count();
    if (count < kEarliest || count > kLatest) return std::nullopt;
    return SystemTime(duration_cast<SystemTime::duration>(moment.time_since_epoch()));
}

// The bounds test is a negated conjunction so NaN, which fails every comparison, is rejected along
// with both infinities; any value inside converts through a double-valued duration.
std::optional<SystemTime> systemTimeFromSeconds(double value) {
    // Compared as doubles before any conversion: both bounds are exact there.
    if (!(value >= static_cast<double>(kEarliest) && value <= static_cast<double>(kLatest))) return std::nullopt;
    return SystemTime(duration_cast<SystemTime::duration>(duration<double>(value)));
}

}  // namespace zevro::platform
