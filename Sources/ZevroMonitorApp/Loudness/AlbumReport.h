#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ZevroMonitorApp/Loudness/LoudnessReport.h"
#include "ZevroMonitorApp/Loudness/LoudnessSample.h"

namespace zevro {

/// The history cut at track markers: one single-track report per segment and
/// the album figures (integrated loudness, highest true peak, and a pass only
/// when every track passes).
struct AlbumReport {
    struct TrackSummary {
        std::string name;
        double startT = 0;
        double endT = 0;
        LoudnessReport report;
        bool operator==(const TrackSummary&) const = default;
    };

    struct Segment {
        std::string name;
        std::vector<LoudnessSample> samples;
    };

    std::string appName;
    std::string appVersion;
    std::string timestamp;
    LoudnessReport::PlatformInfo platform;
    std::vector<TrackSummary> tracks;
    /// Gated over the 400 ms windows of all tracks; the length-weighted power
    /// mean of the track loudnesses where the history does not hold them.
    std::optional<double> albumIntegrated;
    /// The album figure is the mean of the track loudnesses (labelled so).
    bool albumIntegratedIsTrackMean = false;
    std::optional<double> albumTruePeakMax;
    bool passed = false;

    bool operator==(const AlbumReport&) const = default;

    /// None when no segment yields a track. Segments without samples, and
    /// segments whose span cannot be counted in 100 ms steps, are left out.
    static std::optional<AlbumReport> build(const std::vector<Segment>& segments,
                                            const LoudnessReport::TargetInfo& target,
                                            const LoudnessPlatform& platform, platform::SystemTime now);

    /// Pretty, keys sorted, "/" escaped; absent album figures are left out.
    /// Throws platform::JsonShapeError for a non-finite number.
    std::string jsonText() const;
    static AlbumReport fromJSON(std::string_view text);
};

namespace AlbumReportRenderer {
std::string makeText(const AlbumReport& report);
}

void to_json(nlohmann::json& j, const AlbumReport::TrackSummary& value);
void from_json(const nlohmann::json& j, AlbumReport::TrackSummary& value);
void to_json(nlohmann::json& j, const AlbumReport& value);
void from_json(const nlohmann::json& j, AlbumReport& value);

}  // namespace zevro
