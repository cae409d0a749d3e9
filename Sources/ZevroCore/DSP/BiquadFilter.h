#pragma once

#include <cmath>

#include "ZevroCore/DSP/LoudnessFilters.h"  // BiquadCoefficients, the one section record

namespace zevro {

/// Kinds of parametric equaliser band shared by the calibration and
/// headphone equalisers; the integer values are the stored band types.
enum class EQBandShape : int { peaking = 0, lowShelf = 1, highShelf = 2 };

/// Parametric band from the audio EQ cookbook (64-bit), divided by a0.
/// `q` is used as given: each equaliser applies its own lower bound first.
BiquadCoefficients cookbookSection(EQBandShape shape, double frequencyHz, double gainDB, double q,
                                   double sampleRate) noexcept;

/// The crossover design frequency for `f0` at `sampleRate`:
/// max(min(f0, 0.499·fs), 10 Hz), and 10 Hz for a NaN frequency, so a section
/// above Nyquist or at DC is never built.
double crossoverDesignFrequency(double f0, double sampleRate) noexcept;

/// Crossover sections designed at the clamped frequency.
BiquadCoefficients crossoverHighPass(double f0, double q, double sampleRate) noexcept;
BiquadCoefficients crossoverLowPass(double f0, double q, double sampleRate) noexcept;
BiquadCoefficients crossoverFirstOrder(double f0, double sampleRate, bool highPass) noexcept;

/// |H(e^jw)|² of one section at angular frequency w (radians per sample);
/// a non-positive denominator yields NaN so callers can skip the point.
double biquadMagnitudeSquared(const BiquadCoefficients& c, double w) noexcept;

/// One transposed direct form II step: y = b0·x + s1; s1 = s2 + b1·x − a1·y;
/// s2 = b2·x − a2·y. Works in the precision of T; the caller checks finiteness.
template <typename T>
inline T biquadStep(T b0, T b1, T b2, T a1, T a2, T x, T& s1, T& s2) noexcept {
    const T y = b0 * x + s1;
    s1 = s2 + b1 * x - a1 * y;
    s2 = b2 * x - a2 * y;
    return y;
}

}  // namespace zevro
