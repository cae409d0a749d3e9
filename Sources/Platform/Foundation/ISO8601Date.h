#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zevro::platform {

using SystemTime = std::chrono::system_clock::time_point;

/// The internet date-time form in UTC with whole seconds: "2026-09-03T12:00:00Z"
/// (a fraction of a second is dropped).
std::string iso8601String(SystemTime time);

/// The basic form for file names: "20260903T120000Z".
std::string iso8601BasicString(SystemTime time);

/// Reads "YYYY-MM-DDTHH:MM:SS" followed by "Z" or a "+HH:MM"/"-HH:MM"
/// offset; none for anything else (a fraction, missing parts, an impossible
/// date such as February 30th, a moment the clock cannot hold).
std::optional<SystemTime> parseISO8601(std::string_view text);

/// The moment `seconds` after the Unix epoch; none when it is not finite or
/// lies outside what the clock can hold (about the years 1678 to 2261).
/// Every date read from a file comes through here or `parseISO8601`.
std::optional<SystemTime> systemTimeFromSeconds(double seconds);

}  // namespace zevro::platform
