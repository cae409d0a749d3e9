/*
 * Checks biquad designs against their exact frequency response rather than against processed
 * audio. `response` evaluates one section on the unit circle, and `cascade` multiplies the
 * sections that a bass-management slope code yields. The tests compare magnitudes in dB with
 * closed forms: peaking and shelf gains at the corner and the extremes, Butterworth and
 * Linkwitz-Riley levels at the crossover, flat sums of even Linkwitz-Riley pairs, and the clamping
 * of the design frequency. Nothing is shared between tests.
 */
#include <gtest/gtest.h>

#include <complex>
#include <numbers>

#include "ZevroCore/DSP/BassManagementProcessor.h"
#include "ZevroCore/DSP/BiquadFilter.h"

namespace zevro {
namespace {

using Complex = std::complex<double>;

// Evaluates H(e^jw) with the denominator's leading coefficient taken as 1, using z1 = e^-jw and z2
// = e^-2jw. Here w is in radians per sample.
Complex response(const BiquadCoefficients& c, double w) {
    const Complex z1 = std::polar(1.0, -w), z2 = std::polar(1.0, -2.0 * w);
    return (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
}

// The cascade a slope code designs, as the bass-management stage builds it.
Complex cascade(std::uint8_t code, double f0, double rate, bool highPass, double f) {
    // Each slope code gives a section count and a Q per section. A Q of exactly 0 marks a
    // first-order section, which is designed with crossoverFirstOrder instead of a second-order
    // high or low pass.
    const auto s = BassManagementProcessor::sections(code);
    Complex h = 1.0;
    // For example, 80 Hz at 48 kHz gives w = 2π·80/48000 ≈ 0.01047 rad per sample.
    const double w = 2.0 * std::numbers::pi * f / rate;
    for (int i = 0; i < s.count; ++i) {
        const BiquadCoefficients c = s.q[i] == 0.0f ? crossoverFirstOrder(f0, rate, highPass)
                                     : highPass    ? crossoverHighPass(f0, s.q[i], rate)
                                                   : crossoverLowPass(f0, s.q[i], rate);
        // Cascaded sections multiply their complex responses, so their dB magnitudes add and their
        // phases accumulate.
        h *= response(c, w);
    }
    return h;
}

// For example, |h| = 0.5 gives −6.02 dB and |h| = 1 gives 0 dB.
double dB(Complex h) { return 20.0 * std::log10(std::abs(h)); }

TEST(BiquadFilter, PeakingAndShelvesMeetTheirGainAtTheirCornerAndExtremes) {
    const double rate = 48000.0;
    struct Case {
        EQBandShape shape;
        double f0, gain, probe, expected, tolerance;
    };
    const Case cases[] = {
        {EQBandShape::peaking, 1000.0, 6.0, 1000.0, 6.0, 1e-9},
        {EQBandShape::peaking, 1000.0, -9.0, 1000.0, -9.0, 1e-9},
        {EQBandShape::peaking, 1000.0, 6.0, 20.0, 0.0, 0.01},
        // A shelf sits at half its gain at its corner and at its full gain far past it.
        {EQBandShape::lowShelf, 200.0, 8.0, 200.0, 4.0, 1e-9},
        {EQBandShape::lowShelf, 200.0, 8.0, 5.0, 8.0, 0.02},
        {EQBandShape::highShelf, 5000.0, -6.0, 5000.0, -3.0, 1e-9},
        {EQBandShape::highShelf, 5000.0, -6.0, 23900.0, -6.0, 0.05},
    };
    for (const Case& c : cases) {
        // Every case uses Q 0.7071, and the half-gain-at-the-corner expectation for shelves is
        // only checked at that Q.
        const BiquadCoefficients k = cookbookSection(c.shape, c.f0, c.gain, 0.7071, rate);
        const double w = 2.0 * std::numbers::pi * c.probe / rate;
        EXPECT_NEAR(dB(response(k, w)), c.expected, c.tolerance) << static_cast<int>(c.shape) << " @" << c.probe;
        // biquadMagnitudeSquared returns power, so 10·log10 must give the same dB as 20·log10 of
        // the complex magnitude.
        EXPECT_NEAR(10.0 * std::log10(biquadMagnitudeSquared(k, w)), c.expected, c.tolerance);
    }
}

TEST(BiquadFilter, CrossoverSlopesMeetTheirClosedFormsAtTheCrossover) {
    const double rate = 48000.0, fc = 80.0;
    struct Case {
        std::uint8_t code;
        double expectedDB;  // both high and low pass at fc
    };
    // Codes 6 to 48 are expected at half power at fc, and codes 112 to 148 at half amplitude.
    const double butterworth = 10.0 * std::log10(0.5);  // −3.0103 dB
    const double linkwitzRiley = 20.0 * std::log10(0.5);  // −6.0206 dB
    const Case cases[] = {{6, butterworth},   {12, butterworth},    {18, butterworth},    {24, butterworth},
                          {30, butterworth},  {36, butterworth},    {42, butterworth},    {48, butterworth},
                          {112, linkwitzRiley}, {124, linkwitzRiley}, {136, linkwitzRiley}, {148, linkwitzRiley}};
    for (const Case& c : cases) {
        // The tolerance is 2e-5 dB, and both outputs of each code are held to the same level.
        EXPECT_NEAR(dB(cascade(c.code, fc, rate, true, fc)), c.expectedDB, 2e-5) << int(c.code);
        EXPECT_NEAR(dB(cascade(c.code, fc, rate, false, fc)), c.expectedDB, 2e-5) << int(c.code);
    }
}

TEST(BiquadFilter, EvenLinkwitzRileyPairsSumFlat) {
    const double rate = 48000.0, fc = 100.0;
    for (std::uint8_t code : {std::uint8_t{124}, std::uint8_t{148}}) {
        for (double f : {20.0, 50.0, 80.0, 100.0, 125.0, 200.0, 1000.0, 10000.0}) {
            // The outputs are summed as complex values, so the phases must line up. The two
            // outputs of 124 and 148 must add to unity magnitude from 20 Hz to 10 kHz.
            const Complex sum = cascade(code, fc, rate, true, f) + cascade(code, fc, rate, false, f);
            EXPECT_NEAR(dB(sum), 0.0, 1e-4) << int(code) << " @" << f;
        }
    }
}

TEST(BiquadFilter, CrossoverDesignFrequencyIsClamped) {
    struct Case {
        double f0, rate, expected;
    };
    // At 48 kHz the upper limit is 23952 Hz, just under the 24 kHz Nyquist frequency. The lower
    // limit is 10 Hz, a NaN frequency falls to that lower limit, and 80 Hz passes unchanged.
    const Case cases[] = {{30000.0, 48000.0, 23952.0}, {2.0, 48000.0, 10.0}, {std::nan(""), 48000.0, 10.0},
                          {80.0, 48000.0, 80.0}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(crossoverDesignFrequency(c.f0, c.rate), c.expected) << c.f0;
        // Coefficients are compared with ==, so each design function must apply the same clamp
        // internally and produce identical coefficients, not merely close ones.
        EXPECT_EQ(crossoverHighPass(c.f0, 0.7071068, c.rate),
                  crossoverHighPass(c.expected, 0.7071068, c.rate));
        EXPECT_EQ(crossoverFirstOrder(c.f0, c.rate, false),
                  crossoverFirstOrder(c.expected, c.rate, false));
    }
}

}  // namespace
}  // namespace zevro
