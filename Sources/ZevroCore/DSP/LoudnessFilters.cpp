/*
 * Builds the loudness meter's filter designs from fixed constants. The two K-weighting biquads are
 * recomputed for the sample rate by prewarping with tan. The true-peak interpolator splits one
 * windowed-sinc prototype into four phases of twelve taps each.
 */
#include "ZevroCore/DSP/LoudnessFilters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zevro {

LoudnessFilters::KWeighting LoudnessFilters::kWeighting(double sampleRate) {
    const double pi = std::numbers::pi;
    KWeighting result;
    {
        const double f0 = 1681.974450955533;
        const double gainDB = 3.999843853973347;
        const double q = 0.7071752369554196;
        const double k = std::tan(pi * f0 / sampleRate);
        const double vh = std::pow(10.0, gainDB / 20.0);
        const double vb = std::pow(vh, 0.4996667741545416);
        // Every coefficient is divided by a0, so the recursion's leading output coefficient is 1,
        // matching the form BiquadCoefficients expects.
        const double a0 = 1.0 + k / q + k * k;
        result.stage1 = BiquadCoefficients{(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0,
                                           (vh - vb * k / q + k * k) / a0, 2.0 * (k * k - 1.0) / a0,
                                           (1.0 - k / q + k * k) / a0};
    }
    {
        const double f0 = 38.13547087602444;
        const double q = 0.5003270373238773;
        const double k = std::tan(pi * f0 / sampleRate);
        const double a0 = 1.0 + k / q + k * k;
        // The numerator (1, −2, 1) is not scaled by a0, so only the two feedback terms change with
        // the rate.
        result.stage2 = BiquadCoefficients{1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
    }
    return result;
}

// For example, 48000 Hz gives 4800 samples and 44100 Hz gives 4410. A rate below 5 Hz would round
// to 0, and max raises it to 1.
long LoudnessFilters::blockLength(double sampleRate) { return std::max(1L, std::lround(sampleRate * 0.1)); }

LoudnessFilters::TruePeakTaps LoudnessFilters::truePeakTaps4x() {
    constexpr int length = truePeakPhases * truePeakTaps;
    const double pi = std::numbers::pi;
    std::array<double, length> prototype{};
    for (int n = 0; n < length; ++n) {
        // x advances π/4 per sample, so the sinc is zero at every fourth sample away from the
        // centre, n = 24. The centre is set to 1 to avoid 0/0.
        const double x = pi * (n - length / 2) / truePeakPhases;
        const double sinc = n == length / 2 ? 1.0 : std::sin(x) / x;
        const double w = 0.35875 - 0.48829 * std::cos(2.0 * pi * n / length) +
                         0.14128 * std::cos(4.0 * pi * n / length) - 0.01168 * std::cos(6.0 * pi * n / length);
        prototype[n] = sinc * w;
    }
    TruePeakTaps taps{};
    for (int p = 0; p < truePeakPhases; ++p) {
        double sum = 0.0;
        // Phase p takes every fourth prototype sample starting at p. Dividing by their sum gives
        // each phase unity gain at DC.
        for (int k = 0; k < truePeakTaps; ++k) sum += prototype[truePeakPhases * k + p];
        for (int k = 0; k < truePeakTaps; ++k) {
            taps[p][k] = static_cast<float>(prototype[truePeakPhases * k + p] / sum);
        }
    }
    return taps;
}

}  // namespace zevro
