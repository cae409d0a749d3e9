#pragma once

#include <cmath>

namespace zevro {

/// Kinds of parametric equaliser band shared by the calibration and
/// headphone equalisers; the integer values are the stored band types.
enum class EQBandShape : int { peaking = 0, lowShelf = 1, highShelf = 2 };

/// One second-order section, normalised so that a0 = 1:
/// y = b0·x + b1·x₋₁ + b2·x₋₂ − a1·y₋₁ − a2·y₋₂.
/// The default value is the identity section.
struct BiquadCoefficients {
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;

    bool operator==(const BiquadCoefficients&) const = default;

    bool isFinite() const noexcept {
        return std::isfinite(b0) && std::isfinite(b1) && std::isfinite(b2) && std::isfinite(a1) &&
               std::isfinite(a2);
    }

    /// Parametric band from the audio EQ cookbook (64-bit), divided by a0.
    /// `q` is used as given: each equaliser applies its own lower bound first.
    static BiquadCoefficients cookbook(EQBandShape shape, double frequencyHz, double gainDB, double q,
                                       double sampleRate) noexcept;

    /// Crossover sections. The design frequency is clamped to
    /// max(min(f0, 0.499·fs), 10 Hz) (a NaN frequency designs at 10 Hz), so a
    /// section above Nyquist or at DC is never built.
    static BiquadCoefficients highPass(double f0, double q, double sampleRate) noexcept;
    static BiquadCoefficients lowPass(double f0, double q, double sampleRate) noexcept;
    static BiquadCoefficients firstOrder(double f0, double sampleRate, bool highPass) noexcept;

    /// The crossover design frequency for `f0` at `sampleRate`.
    static double crossoverDesignFrequency(double f0, double sampleRate) noexcept;
};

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
