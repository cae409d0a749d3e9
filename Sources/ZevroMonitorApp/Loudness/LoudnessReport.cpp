/*
 * Builds a loudness report from a meter snapshot checked against a delivery standard, renders it
 * as plain text and as JSON, and reads that JSON back. makeReport turns non-finite readings into
 * missing figures and derives durations from block counts at 0.1 s per block. It then evaluates
 * the figures: integrated loudness must fall within 1 LU of the target, and true peak must not
 * exceed the ceiling. make gives nothing when JSON writing refuses a value. The to_json/from_json
 * pairs let nlohmann convert the nested types; reading insists on platform, measurements and
 * evaluation but supplies defaults for the app fields and the target.
 */
#include "ZevroMonitorApp/Loudness/LoudnessReport.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"
#include "ZevroMonitorApp/Loudness/LoudnessNumberText.h"
#include "ZevroMonitorApp/Shell/AppVersion.h"

namespace zevro {

namespace ja = platform::json_access;

namespace {

std::optional<double> figure(float reading) {
    // NaN and infinities, such as a -inf integrated reading, become a missing figure.
    if (!std::isfinite(reading)) return std::nullopt;
    return static_cast<double>(reading);
}

nlohmann::json numberOrNull(const std::optional<double>& value, std::string_view what) {
    // A missing figure is written as JSON null. A present one is checked as finite for writing,
    // under the name `what`.
    if (!value) return nullptr;
    return ja::requireFiniteForWriting(*value, what);
}

const nlohmann::json& requireMember(const nlohmann::json& object, const char* key) {
    // The shape check runs first, so a non-object fails before any lookup. A member that is
    // present but null counts as present.
    ja::asObject(object, "report");
    const auto found = object.find(key);
    if (found == object.end()) throw platform::JsonShapeError(std::string("Missing ") + key);
    return *found;
}

// Example: integrated -24.6 against a -23 target gives a delta of -1.6 and the issue "Integrated
// 1.6 LU under". A delta of exactly ±1.0 passes. A missing integrated figure fails with "no signal
// above gate" and leaves integratedDeltaLU unset, while a missing true peak adds no issue.
LoudnessReport::Evaluation evaluate(const LoudnessReport::Measurements& m, const LoudnessPlatform& platform) {
    LoudnessReport::Evaluation evaluation;
    std::vector<std::string> issues;
    if (m.integratedLUFS) {
        const double delta = *m.integratedLUFS - platform.targetLUFS;
        evaluation.integratedDeltaLU = delta;
        // Written as "not within" so that a NaN delta fails rather than passes.
        if (!(std::fabs(delta) <= 1.0)) {
            issues.push_back(delta > 0 ? "Integrated +" + loudnessOneDecimal(delta) + " LU over"
                                       : "Integrated " + loudnessOneDecimal(std::fabs(delta)) + " LU under");
        }
    } else {
        issues.push_back("no signal above gate");
    }
    if (m.truePeakDBTP) {
        const double delta = *m.truePeakDBTP - platform.maxTruePeakDBTP;
        evaluation.truePeakDeltaDBTP = delta;
        // The raw readings are compared, so a peak equal to the ceiling passes. Example: -0.5
        // against -1.0 gives "True Peak +0.5 dB over".
        if (*m.truePeakDBTP > platform.maxTruePeakDBTP) {
            issues.push_back("True Peak +" + loudnessOneDecimal(delta) + " dB over");
        }
    }
    evaluation.passed = issues.empty();
    if (evaluation.passed) {
        evaluation.summary = "Result: PASS";
    } else {
        std::string listed;
        // Issues are joined with ", ", e.g. "Result: FAIL (Integrated 1.6 LU under, True Peak +0.5
        // dB over)".
        for (const std::string& issue : issues) listed += (listed.empty() ? "" : ", ") + issue;
        evaluation.summary = "Result: FAIL (" + listed + ")";
    }
    return evaluation;
}

}  // namespace

std::string reportAppVersion() {
    const std::string version = kAppVersion;
    // An empty build version reads as "dev", the same default from_json uses for a missing
    // appVersion.
    return version.empty() ? "dev" : version;
}

std::string reportJoinLines(const std::vector<std::string>& lines) {
    std::string text;
    // Every line ends with a line feed, the last one included.
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

std::string reportJsonDump(const nlohmann::json& document) {
    // The library keeps object members sorted but has no option for escaping
    // "/"; outside strings JSON has no "/", so escaping every one is exact.
    const std::string dumped = document.dump(2);
    std::string escaped;
    escaped.reserve(dumped.size());
    for (char c : dumped) {
        // For example, a device name "L/R" is written as "L\/R".
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// The five figures that every rendering shares. Each line is prefixed with `indent`, and a missing
// figure shows the placeholder.
std::vector<std::string> reportMeasurementLines(const LoudnessReport::Measurements& m, std::string_view indent) {
    const std::string pad(indent);
    return {
        pad + "Integrated: " + loudnessOneDecimalOrPlaceholder(m.integratedLUFS) + " LUFS",
        pad + "Loudness Range: " + loudnessOneDecimalOrPlaceholder(m.loudnessRangeLU) + " LU",
        pad + "Short-term Max: " + loudnessOneDecimalOrPlaceholder(m.shortTermMaxLUFS) + " LUFS",
        pad + "Momentary Max: " + loudnessOneDecimalOrPlaceholder(m.momentaryMaxLUFS) + " LUFS",
        pad + "True Peak: " + loudnessOneDecimalOrPlaceholder(m.truePeakDBTP) + " dBTP",
    };
}

LoudnessReport::PlatformInfo LoudnessReport::PlatformInfo::of(const LoudnessPlatform& platform) {
    // Copies only the name, the target loudness and the true-peak ceiling.
    return {platform.name, platform.targetLUFS, platform.maxTruePeakDBTP};
}

std::optional<LoudnessReport> LoudnessReport::makeReport(const TargetInfo& target, const LoudnessSnapshot& snapshot,
                                                         const LoudnessPlatform& platform, platform::SystemTime now) {
    // With no block counted there is nothing to report.
    if (snapshot.blocks < 1) return std::nullopt;
    Measurements m;
    m.integratedLUFS = figure(snapshot.integrated);
    m.loudnessRangeLU = figure(snapshot.range);
    m.shortTermMaxLUFS = figure(snapshot.shortTermMax);
    m.momentaryMaxLUFS = figure(snapshot.momentaryMax);
    m.truePeakDBTP = figure(snapshot.truePeakDBTP);
    m.samplePeakDBFS = figure(snapshot.samplePeakDBFS);
    // For example, 600 blocks give 60.0 s.
    m.durationSeconds = static_cast<double>(snapshot.blocks) * 0.1;
    m.blocks = snapshot.blocks;
    // The measured span is used only when it is positive and shorter than the whole. Example: 600
    // blocks with 300 measured give 30.0 s, and the text then adds "(measured: last 30.0 s)".
    // Zero, or a count at or above blocks, falls back to the full duration.
    m.measuredSeconds = snapshot.measuredBlocks > 0 && snapshot.measuredBlocks < snapshot.blocks
                            ? static_cast<double>(snapshot.measuredBlocks) * 0.1
                            : m.durationSeconds;

    LoudnessReport report;
    report.appName = kReportAppName;
    report.appVersion = reportAppVersion();
    report.timestamp = platform::iso8601String(now);
    report.target = target;
    report.platform = PlatformInfo::of(platform);
    report.evaluation = evaluate(m, platform);
    report.measurements = m;
    return report;
}

std::optional<LoudnessReport::Rendered> LoudnessReport::make(const TargetInfo& target,
                                                             const LoudnessSnapshot& snapshot,
                                                             const LoudnessPlatform& platform,
                                                             platform::SystemTime now) {
    const auto report = makeReport(target, snapshot, platform, now);
    if (!report) return std::nullopt;
    try {
        // JSON is rendered first, so a value refused for writing ends in nullopt before any text
        // is built.
        std::string json = report->jsonText();
        return Rendered{report->text(), std::move(json)};
    } catch (const platform::JsonShapeError&) {
        return std::nullopt;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::string LoudnessReport::text() const {
    std::vector<std::string> lines{
        std::string("=== ") + kReportAppName + " Loudness Report ===",
        std::string("App: ") + kReportAppName + " " + appVersion,
        "Timestamp: " + timestamp,
        "",
        "--- Target ---",
        "Name: " + target.name + " (" + target.kind + ")",
        "Layout: " + target.layout,
        "Device: " + target.device,
        "Channels: " + target.channelRange,
        "",
        "--- Platform Standard ---",
        "Platform: " + platform.name,
        "Target Loudness: " + loudnessOneDecimal(platform.targetLUFS) + " LUFS",
        "Max True Peak: " + loudnessOneDecimal(platform.maxTruePeakDBTP) + " dBTP",
        "",
        "--- Measurements ---",
    };
    for (std::string& line : reportMeasurementLines(measurements, "")) lines.push_back(std::move(line));
    // Sample peak and duration appear only in this full report, not in the shared measurement
    // lines.
    lines.push_back("Sample Peak: " + loudnessOneDecimalOrPlaceholder(measurements.samplePeakDBFS) + " dBFS");
    std::string duration = "Duration: " + loudnessOneDecimal(measurements.durationSeconds) + " s";
    // An exact comparison; the two are equal whenever makeReport or from_json set measuredSeconds
    // from durationSeconds.
    if (measurements.measuredSeconds != measurements.durationSeconds) {
        duration += " (measured: last " + loudnessOneDecimal(measurements.measuredSeconds) + " s)";
    }
    lines.push_back(duration);
    lines.push_back("");
    lines.push_back("--- Evaluation ---");
    lines.push_back(evaluation.summary);
    return reportJoinLines(lines);
}

std::string LoudnessReport::jsonText() const {
    return reportJsonDump(*this);
}

LoudnessReport LoudnessReport::fromJSON(std::string_view text) {
    // Parse errors and shape errors propagate to the caller; only make catches them.
    return nlohmann::json::parse(text).get<LoudnessReport>();
}

void to_json(nlohmann::json& j, const LoudnessReport::TargetInfo& value) {
    // All five target fields are strings, and from_json requires each one.
    j = {{"name", value.name},
         {"kind", value.kind},
         {"layout", value.layout},
         {"device", value.device},
         {"channelRange", value.channelRange}};
}

void from_json(const nlohmann::json& j, LoudnessReport::TargetInfo& value) {
    ja::asObject(j, "target");
    value.name = ja::requireString(j, "name");
    value.kind = ja::requireString(j, "kind");
    value.layout = ja::requireString(j, "layout");
    value.device = ja::requireString(j, "device");
    value.channelRange = ja::requireString(j, "channelRange");
}

void to_json(nlohmann::json& j, const LoudnessReport::PlatformInfo& value) {
    j = {{"name", value.name},
         {"targetLUFS", ja::requireFiniteForWriting(value.targetLUFS, "targetLUFS")},
         {"maxTruePeakDBTP", ja::requireFiniteForWriting(value.maxTruePeakDBTP, "maxTruePeakDBTP")}};
}

void from_json(const nlohmann::json& j, LoudnessReport::PlatformInfo& value) {
    ja::asObject(j, "platform");
    value.name = ja::requireString(j, "name");
    value.targetLUFS = ja::requireDouble(j, "targetLUFS");
    value.maxTruePeakDBTP = ja::requireDouble(j, "maxTruePeakDBTP");
}

void to_json(nlohmann::json& j, const LoudnessReport::Measurements& value) {
    j = {{"integratedLUFS", numberOrNull(value.integratedLUFS, "integratedLUFS")},
         {"loudnessRangeLU", numberOrNull(value.loudnessRangeLU, "loudnessRangeLU")},
         {"shortTermMaxLUFS", numberOrNull(value.shortTermMaxLUFS, "shortTermMaxLUFS")},
         {"momentaryMaxLUFS", numberOrNull(value.momentaryMaxLUFS, "momentaryMaxLUFS")},
         {"truePeakDBTP", numberOrNull(value.truePeakDBTP, "truePeakDBTP")},
         {"samplePeakDBFS", numberOrNull(value.samplePeakDBFS, "samplePeakDBFS")},
         {"durationSeconds", ja::requireFiniteForWriting(value.durationSeconds, "durationSeconds")},
         {"measuredSeconds", ja::requireFiniteForWriting(value.measuredSeconds, "measuredSeconds")},
         {"blocks", value.blocks}};
}

void from_json(const nlohmann::json& j, LoudnessReport::Measurements& value) {
    // The integrated figure must be stated, if only as null.
    const nlohmann::json& integrated = requireMember(j, "integratedLUFS");
    // A present value must be a number; null reads back as a missing figure.
    value.integratedLUFS = integrated.is_null() ? std::nullopt
                                                : std::optional<double>(ja::asDouble(integrated, "integratedLUFS"));
    value.loudnessRangeLU = ja::optionalDouble(j, "loudnessRangeLU");
    value.shortTermMaxLUFS = ja::optionalDouble(j, "shortTermMaxLUFS");
    value.momentaryMaxLUFS = ja::optionalDouble(j, "momentaryMaxLUFS");
    value.truePeakDBTP = ja::optionalDouble(j, "truePeakDBTP");
    value.samplePeakDBFS = ja::optionalDouble(j, "samplePeakDBFS");
    value.durationSeconds = ja::requireDouble(j, "durationSeconds");
    // The block count is read as a 64-bit integer and is required.
    value.blocks = ja::requireInt64(j, "blocks");
    // Reports written before the span was recorded measured their whole duration.
    value.measuredSeconds = ja::optionalDouble(j, "measuredSeconds").value_or(value.durationSeconds);
}

void to_json(nlohmann::json& j, const LoudnessReport::Evaluation& value) {
    j = {{"passed", value.passed},
         {"integratedDeltaLU", numberOrNull(value.integratedDeltaLU, "integratedDeltaLU")},
         {"truePeakDeltaDBTP", numberOrNull(value.truePeakDeltaDBTP, "truePeakDeltaDBTP")},
         {"summary", value.summary}};
}

void from_json(const nlohmann::json& j, LoudnessReport::Evaluation& value) {
    ja::asObject(j, "evaluation");
    value.passed = ja::requireBool(j, "passed");
    value.summary = ja::requireString(j, "summary");
    value.integratedDeltaLU = ja::optionalDouble(j, "integratedDeltaLU");
    value.truePeakDeltaDBTP = ja::optionalDouble(j, "truePeakDeltaDBTP");
}

void to_json(nlohmann::json& j, const LoudnessReport& value) {
    j = {{"appName", value.appName},
         {"appVersion", value.appVersion},
         {"timestamp", value.timestamp},
         {"target", value.target},
         {"platform", value.platform},
         {"measurements", value.measurements},
         {"evaluation", value.evaluation}};
}

void from_json(const nlohmann::json& j, LoudnessReport& value) {
    ja::asObject(j, "report");
    // A missing appName or appVersion takes the same defaults that writing uses, and a missing
    // timestamp reads as an empty string.
    value.appName = ja::optionalString(j, "appName").value_or(kReportAppName);
    value.appVersion = ja::optionalString(j, "appVersion").value_or("dev");
    value.timestamp = ja::optionalString(j, "timestamp").value_or("");
    if (const nlohmann::json* target = ja::optionalObject(j, "target")) {
        value.target = target->get<LoudnessReport::TargetInfo>();
    } else {
        // Without a target object, a stereo source on channels 1-2 of the default device is
        // assumed.
        value.target = {"Source", "Source", "Stereo", "Default Device", "1-2"};
    }
    // The three sections are required; a missing one throws "Missing <key>".
    value.platform = requireMember(j, "platform").get<LoudnessReport::PlatformInfo>();
    value.measurements = requireMember(j, "measurements").get<LoudnessReport::Measurements>();
    value.evaluation = requireMember(j, "evaluation").get<LoudnessReport::Evaluation>();
}

}  // namespace zevro
