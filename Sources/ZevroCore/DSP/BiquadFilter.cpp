/*
 * Designs the biquad coefficients of the parametric equalisers and the bass-management crossovers,
 * and measures a section's response at one frequency. Crossover sections first clamp their
 * frequency through crossoverDesignFrequency. Every design returns coefficients already divided by
 * a0, so a0 is an implied 1 and they feed biquadStep directly.
 */
#include "ZevroCore/DSP/BiquadFilter.h"

#include <algorithm>
#include <numbers>

namespace zevro {

BiquadCoefficients cookbookSection(EQBandShape shape, double frequencyHz, double gainDB, double q,
                                                double sampleRate) noexcept {
    // A is the square root of the linear gain, so 6 dB gives A ≈ 1.41.
    const double A = std::pow(10.0, gainDB / 40.0);
    const double w0 = 2.0 * std::numbers::pi * frequencyHz / sampleRate;
    const double c = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q);
    const double shelf = 2.0 * std::sqrt(A) * alpha;
    double b0, b1, b2, a0, a1, a2;
    switch (shape) {
    case EQBandShape::lowShelf:
        b0 = A * ((A + 1.0) - (A - 1.0) * c + shelf);
        b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * c);
        b2 = A * ((A + 1.0) - (A - 1.0) * c - shelf);
        a0 = (A + 1.0) + (A - 1.0) * c + shelf;
        a1 = -2.0 * ((A - 1.0) + (A + 1.0) * c);
        a2 = (A + 1.0) + (A - 1.0) * c - shelf;
        break;
    case EQBandShape::highShelf:
        b0 = A * ((A + 1.0) + (A - 1.0) * c + shelf);
        b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * c);
        b2 = A * ((A + 1.0) + (A - 1.0) * c - shelf);
        a0 = (A + 1.0) - (A - 1.0) * c + shelf;
        a1 = 2.0 * ((A - 1.0) - (A + 1.0) * c);
        a2 = (A + 1.0) - (A - 1.0) * c - shelf;
        break;
    case EQBandShape::peaking:
    default:
        b0 = 1.0 + alpha * A;
        b1 = -2.0 * c;
        b2 = 1.0 - alpha * A;
        a0 = 1.0 + alpha / A;
        a1 = -2.0 * c;
        a2 = 1.0 - alpha / A;
        break;
    }
    // Dividing by a0 normalises the section so the stored record needs no a0.
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

double crossoverDesignFrequency(double f0, double sampleRate) noexcept {
    // A NaN would pass through min and max unchanged, so it is mapped to the lower bound
    // explicitly.
    if (std::isnan(f0)) return 10.0;
    // At 48000 Hz, 30000 Hz becomes 23952 Hz and 5 Hz becomes 10 Hz.
    return std::max(std::min(f0, 0.499 * sampleRate), 10.0);
}

namespace {

BiquadCoefficients secondOrder(double f0, double q, double sampleRate, bool highPass) noexcept {
    const double f = crossoverDesignFrequency(f0, sampleRate);
    const double w = 2.0 * std::numbers::pi * f / sampleRate;
    const double cw = std::cos(w);
    // A q at or below 0.001 is raised to it, so alpha stays finite and positive.
    const double alpha = std::sin(w) / (2.0 * std::max(q, 0.001));
    // n is 1/a0, applied to every coefficient instead of a final division.
    const double n = 1.0 / (1.0 + alpha);
    BiquadCoefficients c;
    if (highPass) {
        c.b0 = (1.0 + cw) / 2.0 * n;
        c.b1 = -(1.0 + cw) * n;
    } else {
        c.b0 = (1.0 - cw) / 2.0 * n;
        c.b1 = (1.0 - cw) * n;
    }
    // High- and low-pass forms share b2 = b0.
    c.b2 = c.b0;
    c.a1 = -2.0 * cw * n;
    c.a2 = (1.0 - alpha) * n;
    return c;
}

}  // namespace

BiquadCoefficients crossoverHighPass(double f0, double q, double sampleRate) noexcept {
    return secondOrder(f0, q, sampleRate, true);
}

BiquadCoefficients crossoverLowPass(double f0, double q, double sampleRate) noexcept {
    return secondOrder(f0, q, sampleRate, false);
}

BiquadCoefficients crossoverFirstOrder(double f0, double sampleRate, bool highPass) noexcept {
    const double f = crossoverDesignFrequency(f0, sampleRate);
    // K is the prewarped frequency: at f = fs/4, K = 1, so the low-pass gets b0 = b1 = 0.5 and a1
    // = 0.
    const double K = std::tan(std::numbers::pi * f / sampleRate);
    const double n = 1.0 / (K + 1.0);
    BiquadCoefficients c;
    if (highPass) {
        c.b0 = n;
        c.b1 = -n;
    } else {
        c.b0 = K * n;
        c.b1 = K * n;
    }
    c.b2 = 0.0;
    c.a1 = (K - 1.0) * n;
    c.a2 = 0.0;
    return c;
}

double biquadMagnitudeSquared(const BiquadCoefficients& c, double w) noexcept {
    const double cw = std::cos(w), c2w = std::cos(2.0 * w);
    const double sw = std::sin(w), s2w = std::sin(2.0 * w);
    const double nr = c.b0 + c.b1 * cw + c.b2 * c2w;
    const double ni = c.b1 * sw + c.b2 * s2w;
    const double dr = 1.0 + c.a1 * cw + c.a2 * c2w;
    const double di = c.a1 * sw + c.a2 * s2w;
    const double den = dr * dr + di * di;
    // The negated test also catches a NaN denominator.
    if (!(den > 0.0)) return std::nan("");
    return (nr * nr + ni * ni) / den;
}

}  // namespace zevro
