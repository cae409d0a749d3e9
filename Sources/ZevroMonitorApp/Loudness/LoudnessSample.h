#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace zevro {

/// One reading of the loudness history; levels are −∞ while unmeasured.
struct LoudnessSample {
    double t = 0;
    float shortTerm = 0;
    float momentary = 0;
    float integrated = 0;
    float truePeak = 0;
    float samplePeak = 0;
    std::string target;
    std::int64_t blocks = 0;

    /// True when every level can be written as a JSON number.
    bool isFinite() const;
    bool operator==(const LoudnessSample&) const = default;
};

/// A named start of a track, on the history's clock.
struct LoudnessTrackMarker {
    double t = 0;
    std::string name;
    std::string target;
    bool operator==(const LoudnessTrackMarker&) const = default;
};

/// A run of samples whose true peak was over a threshold.
struct LoudnessTPEvent {
    std::string target;
    double startT = 0;
    double endT = 0;
    float peakDBTP = 0;
    double duration() const { return endT - startT; }
    bool operator==(const LoudnessTPEvent&) const = default;
};

/// A sample writes as one compact object with its eight keys; a non-finite
/// level throws platform::JsonShapeError (it has no JSON form). Reading
/// requires all eight keys.
void to_json(nlohmann::json& j, const LoudnessSample& value);
void from_json(const nlohmann::json& j, LoudnessSample& value);
void to_json(nlohmann::json& j, const LoudnessTrackMarker& value);
void from_json(const nlohmann::json& j, LoudnessTrackMarker& value);

}  // namespace zevro
