/*
 * Reads AutoEq ParametricEQ text line by line into a preamp, a list of bands and a count of lines
 * it could not use. parseAutoEq trims each non-empty line and skips "#" comments. It sends preamp
 * lines to preamp and filter lines to matchFilter. Both split a line on spaces and tabs, compare
 * keywords without regard to case and read numbers through number, so each line is either taken
 * whole or counted as invalid.
 */
#include "ZevroMonitorApp/Headphones/RoomEQWindow.h"

#include <charconv>
#include <cmath>
#include <string>

#include "Platform/Text/UnicodeCase.h"

namespace zevro {
namespace {

std::vector<std::string_view> tokens(std::string_view text) { return platform::splitAtAny(text, " \t"); }

// The whole token as a float: an optional leading "+" or "-", no unit, no
// decimal comma, no hexadecimal.
std::optional<float> number(std::string_view token) {
    // from_chars takes no leading "+", so one is stripped here. "+-3" is refused rather than read
    // as -3, while a plain "-3" goes straight to from_chars.
    if (token.starts_with('+')) {
        token.remove_prefix(1);
        if (token.starts_with('-')) return std::nullopt;
    }
    float value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    // An empty token, trailing text such as "3dB", or a value out of float range all give none.
    if (error != std::errc() || end != token.data() + token.size() || token.empty()) return std::nullopt;
    return value;
}

bool is(std::string_view token, std::string_view lowerKeyword) { return platform::lowercased(token) == lowerKeyword; }

// Band type codes: "PK" gives 0, "LSC" or "LS" gives 1, "HSC" or "HS" gives 2. Any other word
// gives none, which rejects the whole filter line.
std::optional<std::int64_t> bandType(std::string_view token) {
    const std::string lower = platform::lowercased(token);
    if (lower == "pk") return 0;
    if (lower == "lsc" || lower == "ls") return 1;
    if (lower == "hsc" || lower == "hs") return 2;
    return std::nullopt;
}

std::optional<float> preamp(std::string_view line) {
    const std::vector<std::string_view> parts = tokens(line);
    if (parts.size() < 2 || !is(parts[0], "preamp:")) return std::nullopt;
    const std::optional<float> value = number(parts[1]);
    // The value is accepted only from -24 to 12 inclusive. For example, "Preamp: -6.5 dB" gives
    // -6.5, but "Preamp:-6.5" fails because its first token is then the whole "Preamp:-6.5".
    if (!value || !std::isfinite(*value) || *value < -24.0f || *value > 12.0f) return std::nullopt;
    return value;
}

}  // namespace

std::optional<RoomEQBand> RoomEQWindow::matchFilter(std::string_view trimmedLine) {
    // The label before the first colon only has to start with "filter", so "Filter 1:" and
    // "Filter:" both pass. The tokens after it sit in fixed places, as in ON PK Fc 105 Hz Gain
    // -3.2 dB Q 0.7, and any tokens past the tenth are ignored.
    const std::size_t colon = trimmedLine.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    if (!platform::lowercased(trimmedLine.substr(0, colon)).starts_with("filter")) return std::nullopt;
    const std::string rest = platform::trimmingHorizontalSpaces(trimmedLine.substr(colon + 1));
    const std::vector<std::string_view> t = tokens(rest);
    if (t.size() < 10) return std::nullopt;

    RoomEQBand band;
    // OFF keeps the band but leaves enabled at RoomEQBand's default.
    if (is(t[0], "on")) {
        band.enabled = true;
    } else if (!is(t[0], "off")) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> type = bandType(t[1]);
    if (!type || !is(t[2], "fc") || !is(t[4], "hz") || !is(t[5], "gain") || !is(t[7], "db") || !is(t[8], "q")) {
        return std::nullopt;
    }
    const std::optional<float> frequency = number(t[3]);
    const std::optional<float> gain = number(t[6]);
    const std::optional<float> q = number(t[9]);
    if (!frequency || !gain || !q) return std::nullopt;

    // Tested in this order; the limits themselves are accepted.
    if (std::isnan(*q) || !std::isfinite(*frequency) || !std::isfinite(*gain)) return std::nullopt;
    if (*q > 10.0f || *q < 0.1f || std::fabs(*gain) > 18.0f) return std::nullopt;
    if (*frequency > 20000.0f || *frequency < 20.0f || !std::isfinite(*q)) return std::nullopt;

    band.type = *type;
    band.frequencyHz = *frequency;
    band.gainDB = *gain;
    band.q = *q;
    return band;
}

RoomEQWindow::ParsedAutoEq RoomEQWindow::parseAutoEq(std::string_view text) {
    ParsedAutoEq parsed;
    for (std::string_view raw : platform::nonEmptyLines(platform::withoutByteOrderMark(text))) {
        const std::string line = platform::trimmingHorizontalSpaces(raw);
        if (line.empty() || line.starts_with('#')) continue;
        const std::string lower = platform::lowercased(line);
        if (lower.starts_with("preamp:")) {
            // A later valid preamp line replaces an earlier one. An invalid one is counted and
            // leaves the earlier value in place.
            if (const std::optional<float> value = preamp(line)) {
                parsed.preampDB = value;
            } else {
                ++parsed.invalidLines;
            }
        } else if (lower.starts_with("filter")) {
            if (std::optional<RoomEQBand> band = matchFilter(line)) {
                parsed.bands.push_back(*band);
            } else {
                ++parsed.invalidLines;
            }
        } else {
            // A line not understood may be a mangled setting: never drop it unseen.
            ++parsed.invalidLines;
        }
    }
    return parsed;
}

}  // namespace zevro
