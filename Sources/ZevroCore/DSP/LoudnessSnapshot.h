#pragma once

#include <cstdint>
#include <limits>

namespace zevro {

/// One loudness reading: LUFS values, −∞ when there is nothing to report.
struct LoudnessSnapshot {
    static constexpr float none = -std::numeric_limits<float>::infinity();

    float momentary = none;
    float shortTerm = none;
    float integrated = none;
    /// Loudness range in LU; 0 when it cannot be computed.
    float range = 0.0f;
    float truePeakDBTP = none;
    float momentaryMax = none;
    float shortTermMax = none;
    /// 100 ms blocks completed since the last reset (not limited by the history).
    std::int64_t blocks = 0;
    float samplePeakDBFS = none;
    /// The newest blocks the integrated loudness and range were measured
    /// over (the meter keeps one hour); 0 when not known.
    std::int64_t measuredBlocks = 0;

    bool operator==(const LoudnessSnapshot&) const = default;
};

}  // namespace zevro
