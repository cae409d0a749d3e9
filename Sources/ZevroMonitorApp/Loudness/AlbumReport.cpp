#include "ZevroMonitorApp/Loudness/AlbumReport.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"
#include "ZevroCore/DSP/LoudnessGating.h"
#include "ZevroMonitorApp/Loudness/LoudnessNumberText.h"

namespace zevro {

namespace ja = platform::json_access;

namespace {

constexpr float kNone = -std::numeric_limits<float>::infinity();

void raiseMaximum(float& maximum, float reading) {
    if (std::isfinite(reading) && reading >= maximum) maximum = reading;
}

/// The segment's length in 100 ms steps, halves away from zero; none when the
/// span has no such count (not finite, or beyond a 64-bit count). Each of the
/// `count` samples stands for the interval before it, so the first sample's
/// interval is added to the span between the first and the last.
std::optional<std::int64_t> stepsOf(double startT, double endT, std::size_t count) {
    double span = endT - startT;
    if (count > 1) span += span / static_cast<double>(count - 1);
    const double steps = std::round(span * 10.0);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(steps) || steps >= limit || steps < -limit) return std::nullopt;
    return static_cast<std::int64_t>(steps);
}

std::optional<LoudnessSnapshot> snapshotFromSamples(const std::vector<LoudnessSample>& samples, double startT,
                                                    double endT) {
    if (samples.empty()) return std::nullopt;
    const auto steps = stepsOf(startT, endT, samples.size());
    if (!steps) return std::nullopt;
    LoudnessSnapshot snapshot;
    snapshot.momentary = samples.back().momentary;
    snapshot.shortTerm = samples.back().shortTerm;
    snapshot.integrated = samples.back().integrated;
    // Samples carry no loudness range: the report shows none rather than 0.
    snapshot.range = kNone;
    snapshot.truePeakDBTP = kNone;
    snapshot.samplePeakDBFS = kNone;
    snapshot.momentaryMax = kNone;
    snapshot.shortTermMax = kNone;
    for (const LoudnessSample& sample : samples) {
        raiseMaximum(snapshot.truePeakDBTP, sample.truePeak);
        raiseMaximum(snapshot.samplePeakDBFS, sample.samplePeak);
        raiseMaximum(snapshot.momentaryMax, sample.momentary);
        raiseMaximum(snapshot.shortTermMax, sample.shortTerm);
    }
    snapshot.blocks = std::max(static_cast<std::int64_t>(samples.size()), *steps);
    return snapshot;
}

/// Momentary readings two sampling intervals apart still leave their 400 ms
/// windows nearly touching; a wider gap means the history missed programme.
constexpr double kLargestWindowGap = 0.5;

/// Appends the 400 ms window powers the segment's samples hold: each sample's
/// momentary reading once its meter had measured a whole window. False when
/// they do not cover the segment: none at all, or a gap between samples.
bool appendWindowPowers(const std::vector<LoudnessSample>& samples, std::vector<double>& powers) {
    std::size_t held = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (i > 0 && !(samples[i].t - samples[i - 1].t <= kLargestWindowGap)) return false;
        if (samples[i].blocks < 4) continue;
        ++held;
        // Silence reads minus infinity: a block under the absolute gate.
        if (std::isfinite(samples[i].momentary)) powers.push_back(loudnessPower(samples[i].momentary));
    }
    return held > 0;
}

}  // namespace

std::optional<AlbumReport> AlbumReport::build(const std::vector<Segment>& segments,
                                              const LoudnessReport::TargetInfo& target,
                                              const LoudnessPlatform& platform, platform::SystemTime now) {
    AlbumReport album;
    album.appName = kReportAppName;
    album.appVersion = reportAppVersion();
    album.timestamp = platform::iso8601String(now);
    album.platform = LoudnessReport::PlatformInfo::of(platform);

    double totalWeight = 0;
    double powerSum = 0;
    double truePeakMax = -std::numeric_limits<double>::infinity();
    bool passed = true;
    std::vector<double> windowPowers;
    bool windowsHeld = true;
    for (const Segment& segment : segments) {
        if (segment.samples.empty()) continue;
        const double startT = segment.samples.front().t;
        const double endT = segment.samples.back().t;
        const auto snapshot = snapshotFromSamples(segment.samples, startT, endT);
        if (!snapshot) continue;
        auto report = LoudnessReport::makeReport(target, *snapshot, platform, now);
        if (!report) continue;

        const double weight = std::max(static_cast<double>(snapshot->blocks) * 0.1, 0.1);
        if (report->measurements.integratedLUFS && weight > 0) {
            totalWeight += weight;
            powerSum += weight * std::pow(10.0, *report->measurements.integratedLUFS / 10.0);
            windowsHeld = appendWindowPowers(segment.samples, windowPowers) && windowsHeld;
        }
        if (report->measurements.truePeakDBTP && *report->measurements.truePeakDBTP >= truePeakMax) {
            truePeakMax = *report->measurements.truePeakDBTP;
        }
        passed = passed && report->evaluation.passed;
        album.tracks.push_back({segment.name, startT, endT, std::move(*report)});
    }
    if (album.tracks.empty()) return std::nullopt;
    // Gated over every track's 400 ms windows, as one programme, when the
    // history holds them; else the length-weighted mean of the tracks.
    if (powerSum > 0 && totalWeight > 0) {
        const double gated = windowsHeld ? gatedIntegratedLoudness(windowPowers) : kNone;
        album.albumIntegratedIsTrackMean = !std::isfinite(gated);
        album.albumIntegrated = album.albumIntegratedIsTrackMean ? 10.0 * std::log10(powerSum / totalWeight) : gated;
    }
    if (std::isfinite(truePeakMax)) album.albumTruePeakMax = truePeakMax;
    album.passed = passed;
    return album;
}

std::string AlbumReport::jsonText() const {
    return reportJsonDump(*this);
}

AlbumReport AlbumReport::fromJSON(std::string_view text) {
    return nlohmann::json::parse(text).get<AlbumReport>();
}

std::string AlbumReportRenderer::makeText(const AlbumReport& report) {
    std::vector<std::string> lines{
        std::string("=== ") + kReportAppName + " Album Batch Report ===",
        "App: " + report.appName + " " + report.appVersion,
        "Timestamp: " + report.timestamp,
        "",
        "--- Platform Standard ---",
        "Platform: " + report.platform.name,
        "Target Loudness: " + loudnessOneDecimal(report.platform.targetLUFS) + " LUFS",
        "Max True Peak: " + loudnessOneDecimal(report.platform.maxTruePeakDBTP) + " dBTP",
        "",
        std::string("Album Integrated") + (report.albumIntegrated && report.albumIntegratedIsTrackMean ? " (mean of tracks)" : "") +
            ": " + loudnessOneDecimalOrPlaceholder(report.albumIntegrated) + " LUFS",
        "Album True Peak Max: " + loudnessOneDecimalOrPlaceholder(report.albumTruePeakMax) + " dBTP",
        std::string("Album Result: ") + (report.passed ? "PASS" : "FAIL"),
        "",
        "--- Tracks (" + std::to_string(report.tracks.size()) + ") ---",
    };
    std::size_t number = 0;
    for (const AlbumReport::TrackSummary& track : report.tracks) {
        lines.push_back("");
        lines.push_back("Track " + std::to_string(++number) + ": " + track.name);
        lines.push_back("  Duration: " + loudnessOneDecimal(std::max(track.endT - track.startT, 0.0)) + " s");
        for (std::string& line : reportMeasurementLines(track.report.measurements, "  ")) {
            lines.push_back(std::move(line));
        }
        lines.push_back("  Evaluation: " + track.report.evaluation.summary);
    }
    return reportJoinLines(lines);
}

void to_json(nlohmann::json& j, const AlbumReport::TrackSummary& value) {
    j = {{"name", value.name},
         {"startT", ja::requireFiniteForWriting(value.startT, "startT")},
         {"endT", ja::requireFiniteForWriting(value.endT, "endT")},
         {"report", value.report}};
}

void from_json(const nlohmann::json& j, AlbumReport::TrackSummary& value) {
    ja::asObject(j, "track");
    value.name = ja::requireString(j, "name");
    value.startT = ja::requireDouble(j, "startT");
    value.endT = ja::requireDouble(j, "endT");
    value.report = ja::require(j, "report").get<LoudnessReport>();
}

void to_json(nlohmann::json& result, const AlbumReport& value) {
    ja::buildAside(result, [&](nlohmann::json& j) {
        j = {{"appName", value.appName},
             {"appVersion", value.appVersion},
             {"timestamp", value.timestamp},
             {"platform", value.platform},
             {"tracks", value.tracks},
             {"passed", value.passed}};
        // Unlike the track reports, the album leaves absent figures out.
        if (value.albumIntegrated) {
            j["albumIntegrated"] = ja::requireFiniteForWriting(*value.albumIntegrated, "albumIntegrated");
            j["albumIntegratedIsTrackMean"] = value.albumIntegratedIsTrackMean;
        }
        if (value.albumTruePeakMax) {
            j["albumTruePeakMax"] = ja::requireFiniteForWriting(*value.albumTruePeakMax, "albumTruePeakMax");
        }
    });
}

void from_json(const nlohmann::json& j, AlbumReport& value) {
    ja::asObject(j, "album");
    value.appName = ja::optionalString(j, "appName").value_or(kReportAppName);
    value.appVersion = ja::optionalString(j, "appVersion").value_or("dev");
    value.timestamp = ja::optionalString(j, "timestamp").value_or("");
    value.platform = ja::require(j, "platform").get<LoudnessReport::PlatformInfo>();
    value.tracks = ja::asArrayOf(ja::require(j, "tracks"), "tracks", [](const nlohmann::json& element, std::string_view) {
        return element.get<AlbumReport::TrackSummary>();
    });
    value.albumIntegrated = ja::optionalDouble(j, "albumIntegrated");
    // Documents from before the gated figure always held the mean of the tracks.
    value.albumIntegratedIsTrackMean = value.albumIntegrated && ja::optionalBool(j, "albumIntegratedIsTrackMean").value_or(true);
    value.albumTruePeakMax = ja::optionalDouble(j, "albumTruePeakMax");
    value.passed = ja::optionalBool(j, "passed").value_or(false);
}

}  // namespace zevro
