/*
 * Checks the date helpers. They format a time as extended and basic ISO 8601 UTC text truncated to
 * whole seconds. They parse internet date-times that carry a Z or a numeric offset. They also turn
 * seconds since the epoch into a time point. Every value the nanosecond clock cannot hold is
 * refused as nullopt rather than wrapped.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <optional>
#include <string>

#include "Platform/Foundation/ISO8601Date.h"

using namespace zevro::platform;
using namespace std::chrono;

namespace {

TEST(ISO8601Date, WritesUTCWithWholeSeconds) {
    const SystemTime time = sys_days(year(2026) / September / 3) + hours(12) + minutes(0) + seconds(7) + milliseconds(900);
    // The 900 ms are dropped, not rounded up to 08.
    EXPECT_EQ(iso8601String(time), "2026-09-03T12:00:07Z");
    EXPECT_EQ(iso8601BasicString(time), "20260903T120007Z");
    EXPECT_EQ(iso8601String(SystemTime{}), "1970-01-01T00:00:00Z");
}

TEST(ISO8601Date, ReadsInternetDateTimes) {
    const SystemTime noon = sys_days(year(2026) / September / 3) + hours(12);
    struct Case {
        const char* text;
        std::optional<SystemTime> expected;
    };
    const Case cases[] = {
        {"2026-09-03T12:00:00Z", noon},
        {"2026-09-03T14:30:00+02:30", noon},
        {"2026-09-03T07:00:00-05:00", noon},
        {"2024-02-29T00:00:00Z", sys_days(year(2024) / February / 29)},
        {"2026-02-29T00:00:00Z", std::nullopt},  // no such day
        {"2026-09-03T24:00:00Z", std::nullopt},
        {"2026-09-03T12:00:00", std::nullopt},  // no zone
        {"2026-09-03T12:00:00.5Z", std::nullopt},
        {"2026-09-03 12:00:00Z", std::nullopt},
        {"1788782400", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseISO8601(c.text), c.expected) << c.text;
}

// The clock holds nanoseconds in 64 bits: dates outside about 1677 to 2262
// are no dates it can hold, never wrapped ones.
TEST(ISO8601Date, DatesTheClockCannotHoldAreRefused) {
    // 2^63 ns is 9223372036.854775808 s, so the last whole second the clock holds is
    // 2262-04-11T23:47:16Z. The first whole second at or after minus that is 1677-09-21T00:12:44Z.
    const SystemTime latest = sys_days(year(2262) / April / 11) + hours(23) + minutes(47) + seconds(16);
    const SystemTime earliest = sys_days(year(1677) / September / 21) + minutes(12) + seconds(44);
    struct Case {
        const char* text;
        std::optional<SystemTime> expected;
    };
    const Case cases[] = {
        {"2262-04-11T23:47:16Z", latest},
        {"2262-04-11T23:47:17Z", std::nullopt},
        {"2262-04-12T01:47:16+02:00", latest},  // the offset brings it back in range
        {"2263-01-01T00:00:00Z", std::nullopt},
        {"9999-12-31T23:59:59Z", std::nullopt},
        {"1677-09-21T00:12:44Z", earliest},
        {"1677-09-21T00:12:43Z", std::nullopt},
        {"0000-01-01T00:00:00Z", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseISO8601(c.text), c.expected) << c.text;
}

TEST(ISO8601Date, SecondsSinceTheEpochAreRangeChecked) {
    struct Case {
        double seconds;
        std::optional<SystemTime> expected;
    };
    // 9223372036 is the whole seconds in 2^63 nanoseconds; one second more, in either direction,
    // cannot be held.
    const double latestSecond = 9223372036.0;  // 2262-04-11T23:47:16Z
    const Case cases[] = {
        {0.0, SystemTime{}},
        {1.5, SystemTime{} + milliseconds(1500)},
        {-86400.0, SystemTime{} - hours(24)},
        {latestSecond, SystemTime{} + seconds(9223372036)},
        {latestSecond + 1.0, std::nullopt},
        {-latestSecond - 1.0, std::nullopt},
        {5e12, std::nullopt},
        {-5e12, std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(systemTimeFromSeconds(c.seconds), c.expected) << c.seconds;
}

TEST(ISO8601Date, RoundTripsWholeSeconds) {
    const SystemTime time = sys_days(year(1999) / December / 31) + hours(23) + minutes(59) + seconds(59);
    // A whole-second time survives formatting then parsing unchanged; one with a fraction would
    // not, since formatting drops it.
    EXPECT_EQ(parseISO8601(iso8601String(time)), time);
}

}  // namespace
