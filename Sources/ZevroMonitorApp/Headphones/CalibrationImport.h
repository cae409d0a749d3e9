#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZevroMonitorApp/Model/CalBandSetting.h"

namespace zevro {

/// Reader of room-measurement filter text (REW filter settings, AutoEq
/// parametric exports) into one speaker's correction. Strict: a text yields a
/// usable correction or one rejection naming the first problem.
class CalibrationImport {
public:
    struct Result {
        float preampDB = 0;
        float delayMs = 0;
        float gainDB = 0;
        bool polarityInvert = false;
        std::vector<CalBandSetting> bands;
        /// Filter lines switched off or of an unsupported type.
        int skipped = 0;
        bool hasPayload = false;
        std::optional<std::string> rejection;

        /// Whether the calibration stage would accept the correction at
        /// `sampleRate` (first ten bands, preamp and gain as one level).
        bool isValid(double sampleRate) const;

        bool operator==(const Result&) const = default;
    };

    static constexpr float defaultQ = 0.707f;

    /// On rejection the settings gathered so far are kept; callers must not use them.
    static Result parseLines(std::string_view text);
    /// The same, with the settings of a rejected result cleared.
    static Result parse(std::string_view text);

    /// `line` cut before the first "#", then before the first ";".
    static std::string_view stripComment(std::string_view line);
    /// The value after a header `prefix` of a lower-cased `line`: one number
    /// (decimal comma accepted) and optionally `unit`, nothing else.
    static std::optional<float> number(std::string_view prefix, std::string_view line, std::string_view unit);
    /// The yes/no word after a header `prefix` of a lower-cased `line`.
    static std::optional<bool> strictBool(std::string_view prefix, std::string_view line);
    /// Whether lower-cased `tokens` (split at spaces, tabs and colons) form a filter directive.
    static bool isFilterLine(const std::vector<std::string>& tokens);
};

}  // namespace zevro
