#pragma once

#include <array>

namespace zevro {

/// One biquad section for y = b0·x + b1·x₋₁ + b2·x₋₂ − a1·y₋₁ − a2·y₋₂.
struct BiquadCoefficients {
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;

    bool operator==(const BiquadCoefficients&) const = default;
};

/// The filter designs of the loudness meter: the two K-weighting stages for a
/// sample rate and the 4× true-peak interpolator.
struct LoudnessFilters {
    struct KWeighting {
        BiquadCoefficients stage1;  ///< high shelf
        BiquadCoefficients stage2;  ///< high pass, numerator (1, −2, 1)

        bool operator==(const KWeighting&) const = default;
    };

    static constexpr int truePeakPhases = 4;
    static constexpr int truePeakTaps = 12;
    using TruePeakTaps = std::array<std::array<float, truePeakTaps>, truePeakPhases>;

    /// K-weighting recomputed for `sampleRate` (Hz, > 0).
    static KWeighting kWeighting(double sampleRate);

    /// Samples per 100 ms block: rate × 0.1 rounded half away from zero, at least 1.
    static long blockLength(double sampleRate);

    /// Phase p, tap k: the weight of the sample k steps back (k = 0 the newest).
    /// Every phase sums to 1; phase 0 is a plain delayed sample.
    static TruePeakTaps truePeakTaps4x();
};

}  // namespace zevro
