/*
 * Parses filter text line by line with a Reader that lower-cases each line, reads preamp, delay,
 * gain and invert headers, and turns enabled peak and shelf directives into bands. The first
 * malformed line stops parsing with a rejection. Filters that are off or of an unknown type only
 * raise the skip count. parse clears the settings of a rejected result, and Result::isValid passes
 * a result to the output calibration processor's check.
 */
#include "ZevroMonitorApp/Headphones/CalibrationImport.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>

#include <locale.h>

#include "Platform/Text/UnicodeCase.h"
#include "ZevroCore/DSP/CalConfig.h"
#include "ZevroCore/DSP/OutputCalibrationProcessor.h"

namespace zevro {
namespace {

// Chosen by finish: noContent when no header or filter directive appeared, nothingToApply when
// directives appeared but none produced a setting.
constexpr std::string_view noContent = "No recognizable calibration content";
constexpr std::string_view nothingToApply = "No active supported filter or valid header \u2014 nothing to apply";
constexpr std::string_view malformedField = "Filter has a duplicate, missing, or malformed field";

std::vector<std::string> split(std::string_view text, std::string_view separators) {
    std::vector<std::string> result;
    for (std::string_view piece : platform::splitAtAny(text, separators)) result.emplace_back(piece);
    return result;
}

// A whole token as a finite float in the C locale's syntax, after turning
// decimal commas into points, whatever the process locale says.
std::optional<float> finiteNumber(std::string token) {
    // Example: "-3,5" becomes "-3.5", while "1,000.5" becomes "1.000.5" and then fails the
    // whole-token check.
    for (char& c : token) {
        if (c == ',') c = '.';
    }
    // Created once and reused, so strtof_l always reads a point as the decimal separator.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char* end = nullptr;
    const float value = strtof_l(token.c_str(), &end, cLocale);
    // end must reach the end of the token, so "12hz" is rejected; inf and nan parse but are
    // rejected as not finite.
    if (token.empty() || end != token.c_str() + token.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Stored type codes: 0 for the peak words, 1 for the low-shelf words, 2 for the high-shelf words.
std::optional<std::int64_t> bandType(const std::string& word) {
    for (std::string_view w : {"pk", "peq", "peak", "pe"}) {
        if (word == w) return 0;
    }
    for (std::string_view w : {"lsc", "ls", "lsq", "lsh", "lowshelf"}) {
        if (word == w) return 1;
    }
    for (std::string_view w : {"hsc", "hs", "hsq", "hsh", "highshelf"}) {
        if (word == w) return 2;
    }
    return std::nullopt;
}

bool isFieldName(const std::string& token) { return token == "fc" || token == "gain" || token == "q"; }

// The value of field `name` at its first occurrence on the line, with the
// token after it the unit or the next field name.
std::optional<float> fieldValue(const std::vector<std::string>& t, std::string_view name, std::string_view unit) {
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] != name) continue;
        if (i + 1 >= t.size()) return std::nullopt;
        const std::optional<float> value = finiteNumber(t[i + 1]);
        if (!value) return std::nullopt;
        // The token after the value must be the unit, another field name, or nothing: "fc 100 hz
        // gain -3" gives fc 100, but "fc 100 db" gives none.
        if (i + 2 < t.size() && !(!unit.empty() && t[i + 2] == unit) && !isFieldName(t[i + 2])) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

// The fields after the type: each name once, a number after it, the unit of
// fc and gain optional.
bool wellFormedFields(const std::vector<std::string>& t, std::size_t i) {
    bool seenFc = false, seenGain = false, seenQ = false;
    while (i < t.size()) {
        const std::string& name = t[i];
        bool* seen = name == "fc" ? &seenFc : name == "gain" ? &seenGain : name == "q" ? &seenQ : nullptr;
        if (seen == nullptr || *seen) return false;
        *seen = true;
        if (i + 1 >= t.size() || !finiteNumber(t[i + 1])) return false;
        i += 2;
        // Only the matching unit is skipped: "fc 1000 hz" advances three tokens, while "fc 1000
        // db" leaves "db" to be read as the next name, which fails.
        if (i < t.size() && ((name == "fc" && t[i] == "hz") || (name == "gain" && t[i] == "db"))) ++i;
    }
    return true;
}

class Reader {
public:
    CalibrationImport::Result result;

    // False once the reading has ended with a rejection.
    bool line(std::string_view raw) {
        const std::string trimmed = platform::trimmingHorizontalSpaces(raw);
        // Blank lines and #-comment lines pass without effect; headers are recognized by their
        // lower-cased prefix before any filter parsing.
        if (trimmed.empty() || trimmed.starts_with('#')) return true;
        const std::string lower = platform::lowercased(trimmed);
        if (lower.starts_with("preamp:")) return header(CalibrationImport::number("preamp:", lower, "db"), result.preampDB, "Preamp");
        if (lower.starts_with("delay:")) return header(CalibrationImport::number("delay:", lower, "ms"), result.delayMs, "Delay");
        if (lower.starts_with("gain:")) return header(CalibrationImport::number("gain:", lower, "db"), result.gainDB, "Gain");
        if (lower.starts_with("invert:")) {
            const std::optional<bool> invert = CalibrationImport::strictBool("invert:", lower);
            if (!invert) return reject("Invert must be yes/no/true/false/on/off");
            result.polarityInvert = *invert;
            result.hasPayload = true;
            return true;
        }
        // Colons also separate tokens, so "filter 1: on pk fc 100 hz" splits into filter, 1, on,
        // pk, fc, 100, hz; lines that are not filter directives are ignored.
        const std::vector<std::string> tokens = split(CalibrationImport::stripComment(lower), " \t:");
        if (!CalibrationImport::isFilterLine(tokens)) return true;
        sawDirective = true;
        return filter(tokens);
    }

    void finish() {
        if (result.rejection || result.hasPayload) return;
        result.rejection = std::string(sawDirective ? nothingToApply : noContent);
    }

private:
    // Set by any header or filter directive, even one that is skipped or rejected, to choose
    // between the two empty-result messages.
    bool sawDirective = false;

    bool reject(std::string_view message) {
        result.rejection = std::string(message);
        return false;
    }

    bool header(std::optional<float> value, float& field, std::string_view what) {
        sawDirective = true;
        if (!value) return reject(std::string(what) + " has no usable value");
        field = *value;
        result.hasPayload = true;
        return true;
    }

    bool filter(const std::vector<std::string>& t) {
        std::size_t state = 0;
        while (state < t.size() && t[state] != "on" && t[state] != "off") ++state;
        if (state == t.size()) return reject("Filter directive has no ON/OFF state");
        if (t[state] == "off") {
            ++result.skipped;
            return true;
        }
        // The type word must follow the state directly; a field name or unit there means the type
        // is missing, while an unknown word only skips the line.
        const std::size_t typeIndex = state + 1;
        if (typeIndex >= t.size()) return reject("Filter directive has no filter type");
        const std::string& word = t[typeIndex];
        if (isFieldName(word) || word == "hz" || word == "db") return reject("Filter directive has no filter type");
        const std::optional<std::int64_t> type = bandType(word);
        if (!type) {
            ++result.skipped;
            return true;
        }
        // The shape check comes first, so a repeated field is rejected instead of fieldValue
        // quietly taking its first occurrence.
        if (!wellFormedFields(t, typeIndex + 1)) return reject(malformedField);
        const std::optional<float> frequency = fieldValue(t, "fc", "hz");
        if (!frequency) return reject("Filter Fc is missing, not a number, or carries a wrong unit");
        const std::optional<float> gain = fieldValue(t, "gain", "db");
        if (!gain) return reject("Filter Gain is missing, not a number, or carries a wrong unit");
        float q = CalibrationImport::defaultQ;
        // Without a q token the band gets defaultQ, 0.707.
        if (std::find(t.begin(), t.end(), "q") != t.end()) {
            const std::optional<float> value = fieldValue(t, "q", {});
            if (!value) return reject("Filter Q is not a number or carries a wrong unit");
            q = *value;
        }
        result.bands.push_back(CalBandSetting{true, *type, *frequency, *gain, q});
        result.hasPayload = true;
        return true;
    }
};

}  // namespace

std::string_view CalibrationImport::stripComment(std::string_view line) {
    line = line.substr(0, line.find('#'));
    return line.substr(0, line.find(';'));
}

std::optional<float> CalibrationImport::number(std::string_view prefix, std::string_view line, std::string_view unit) {
    // Example with prefix "preamp:" and unit "db": "preamp: -6,5 db ; note" yields -6.5, while
    // "preamp: -6 db extra" and "preamp: -6 hz" yield none.
    const std::string rest = platform::trimmingHorizontalSpaces(stripComment(line.substr(prefix.size())));
    const std::vector<std::string> t = split(rest, " \t");
    if (t.empty() || t.size() > 2) return std::nullopt;
    if (t.size() == 2 && t[1] != unit) return std::nullopt;
    return finiteNumber(t[0]);
}

std::optional<bool> CalibrationImport::strictBool(std::string_view prefix, std::string_view line) {
    const std::string word = platform::trimmingHorizontalSpaces(stripComment(line.substr(prefix.size())));
    // Only these exact words count after trimming and comment removal; anything else, including an
    // empty value, gives none.
    for (std::string_view yes : {"yes", "true", "on", "1"}) {
        if (word == yes) return true;
    }
    for (std::string_view no : {"no", "false", "off", "0"}) {
        if (word == no) return false;
    }
    return std::nullopt;
}

bool CalibrationImport::isFilterLine(const std::vector<std::string>& tokens) {
    if (tokens.empty() || !tokens[0].starts_with("filter")) return false;
    // Accepted when the first token continues with digits, as in "filter3", or when it is exactly
    // "filter" and either the second token is numeric, as in "filter 3", or some token is on or
    // off.
    if (platform::consistsOfNumericCharacters(std::string_view(tokens[0]).substr(6))) return true;
    if (tokens[0] != "filter") return false;
    if (tokens.size() > 1 && platform::consistsOfNumericCharacters(tokens[1])) return true;
    return std::find_if(tokens.begin(), tokens.end(),
                        [](const std::string& t) { return t == "on" || t == "off"; }) != tokens.end();
}

CalibrationImport::Result CalibrationImport::parseLines(std::string_view text) {
    Reader reader;
    // The first line that returns false ends reading at once, so finish does not run and later
    // lines are not examined.
    for (std::string_view line : platform::nonEmptyLines(platform::withoutByteOrderMark(text))) {
        if (!reader.line(line)) return reader.result;
    }
    reader.finish();
    return reader.result;
}

CalibrationImport::Result CalibrationImport::parse(std::string_view text) {
    Result read = parseLines(text);
    if (!read.rejection) return read;
    // Only the skip count and the message survive; every setting returns to its default.
    Result cleared;
    cleared.skipped = read.skipped;
    cleared.rejection = std::move(read.rejection);
    return cleared;
}

bool CalibrationImport::Result::isValid(double sampleRate) const {
    if (!hasPayload || rejection) return false;
    // Preamp and gain are passed as one channel gain; their sum is also checked for finiteness,
    // because two large finite floats can add up to infinity.
    const float level = preampDB + gainDB;
    if (!std::isfinite(preampDB) || !std::isfinite(gainDB) || !std::isfinite(level)) return false;
    CalChannel channel;
    channel.outCh = 0;
    channel.delayMs = delayMs;
    channel.gainDB = level;
    // The check uses output channel 0 with polarity off, so the invert setting never affects
    // validity.
    channel.polarityInvert = false;
    // Bands beyond OutputCalibrationProcessor::maxBands are left out of the check rather than
    // rejected.
    for (std::size_t i = 0; i < bands.size() && i < static_cast<std::size_t>(OutputCalibrationProcessor::maxBands); ++i) {
        channel.bands.push_back(
            CalBand{static_cast<int>(bands[i].type), bands[i].frequencyHz, bands[i].gainDB, bands[i].q});
    }
    return OutputCalibrationProcessor::isValid(channel, sampleRate);
}

}  // namespace zevro
