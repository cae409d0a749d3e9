#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Foundation/ISO8601Date.h"
#include "ZevroCore/DSP/LoudnessSnapshot.h"
#include "ZevroMonitorApp/Loudness/LoudnessPlatform.h"

namespace zevro {

/// The single-track delivery check: one loudness read-out against one
/// platform, with its pass or fail, as a record, a text and a JSON document.
struct LoudnessReport {
    struct TargetInfo {
        std::string name;
        std::string kind;
        std::string layout;
        std::string device;
        std::string channelRange;
        bool operator==(const TargetInfo&) const = default;
    };

    struct PlatformInfo {
        std::string name;
        double targetLUFS = 0;
        double maxTruePeakDBTP = 0;
        static PlatformInfo of(const LoudnessPlatform& platform);
        bool operator==(const PlatformInfo&) const = default;
    };

    struct Measurements {
        std::optional<double> integratedLUFS;
        std::optional<double> loudnessRangeLU;
        std::optional<double> shortTermMaxLUFS;
        std::optional<double> momentaryMaxLUFS;
        std::optional<double> truePeakDBTP;
        std::optional<double> samplePeakDBFS;
        double durationSeconds = 0;
        std::int64_t blocks = 0;
        /// The newest part of the duration the loudness figures cover (the
        /// meter keeps one hour); equal to the duration when they cover it all.
        double measuredSeconds = 0;
        bool operator==(const Measurements&) const = default;
    };

    struct Evaluation {
        bool passed = false;
        std::optional<double> integratedDeltaLU;
        std::optional<double> truePeakDeltaDBTP;
        std::string summary;
        bool operator==(const Evaluation&) const = default;
    };

    /// The text and the JSON of one report, always produced together.
    struct Rendered {
        std::string text;
        std::string json;
    };

    std::string appName;
    std::string appVersion;
    std::string timestamp;
    TargetInfo target;
    PlatformInfo platform;
    Measurements measurements;
    Evaluation evaluation;

    bool operator==(const LoudnessReport&) const = default;

    /// None before the first measured block.
    static std::optional<LoudnessReport> makeReport(const TargetInfo& target, const LoudnessSnapshot& snapshot,
                                                    const LoudnessPlatform& platform, platform::SystemTime now);
    /// None before the first block, or when the JSON cannot be written (a
    /// non-finite number, text that is not UTF-8): never the text alone.
    static std::optional<Rendered> make(const TargetInfo& target, const LoudnessSnapshot& snapshot,
                                        const LoudnessPlatform& platform, platform::SystemTime now);

    std::string text() const;
    /// Pretty, keys sorted, "/" escaped. Throws platform::JsonShapeError for a
    /// non-finite number and nlohmann::json::exception for text that is not UTF-8.
    std::string jsonText() const;
    /// Throws platform::JsonShapeError ("Missing platform"...) or the reader's errors.
    static LoudnessReport fromJSON(std::string_view text);
};

/// "FENTO Rovoruv": the application name every report carries.
inline constexpr const char* kReportAppName = "FENTO Rovoruv";
/// The application version; "dev" for a build without one.
std::string reportAppVersion();
/// The lines, each closed by a line feed.
std::string reportJoinLines(const std::vector<std::string>& lines);
/// A document pretty-printed with sorted keys and "/" written as "\/".
std::string reportJsonDump(const nlohmann::json& document);
/// The five measurement lines shared by the track and album texts ("Integrated: ..."), with `indent` before each.
std::vector<std::string> reportMeasurementLines(const LoudnessReport::Measurements& measurements,
                                                std::string_view indent);

void to_json(nlohmann::json& j, const LoudnessReport::TargetInfo& value);
void from_json(const nlohmann::json& j, LoudnessReport::TargetInfo& value);
void to_json(nlohmann::json& j, const LoudnessReport::PlatformInfo& value);
void from_json(const nlohmann::json& j, LoudnessReport::PlatformInfo& value);
void to_json(nlohmann::json& j, const LoudnessReport::Measurements& value);
void from_json(const nlohmann::json& j, LoudnessReport::Measurements& value);
void to_json(nlohmann::json& j, const LoudnessReport::Evaluation& value);
void from_json(const nlohmann::json& j, LoudnessReport::Evaluation& value);
void to_json(nlohmann::json& j, const LoudnessReport& value);
void from_json(const nlohmann::json& j, LoudnessReport& value);

}  // namespace zevro
