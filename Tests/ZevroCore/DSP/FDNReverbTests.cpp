/*
 * Tests the feedback-delay-network reverb. Its eight line lengths must follow the room volume
 * within a floor and a cap. Its impulse response must stay silent through the pre-delay plus the
 * shortest line, decay in the expected time, and give weakly correlated left and right outputs.
 * Decay gains must be recomputed only when a process argument changes. `impulseResponse` runs a
 * single process call on a unit impulse and requires that call to perform no heap operations.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Support/RealtimeAssertions.h"
#include "ZevroCore/DSP/FDNReverb.h"

using namespace zevro;
using zevro::testing_support::heapOperationsInRealtime;

namespace {

using Lengths = std::array<std::int64_t, FDNReverb::lineCount>;

TEST(FDNReverb, LineLengthsFollowTheRoomVolume) {
    struct Case {
        double rate;
        float volume;
        Lengths lengths;
    };
    // The 1 m³ row expects the same lengths as the 15.625 m³ row. The 2 kHz row shows several
    // lines held at 64 samples while the longest two exceed it.
    const Case cases[] = {
        {48000, 144.0f, {1494, 1866, 2068, 2198, 2681, 3114, 3587, 4010}},
        {48000, 15.625f, {712, 890, 986, 1048, 1279, 1485, 1711, 1912}},
        {48000, 1.0f, {712, 890, 986, 1048, 1279, 1485, 1711, 1912}},  // floored at 8 m³
        {48000, 5000.0f, {3564, 4452, 4932, 5244, 6396, 7428, 8556, 9564}},  // capped at 2.5
        {2000, 8.0f, {64, 64, 64, 64, 64, 64, 71, 79}},  // never below 64 samples
    };
    for (const Case& c : cases) {
        // The third constructor argument is the pre-delay in samples. The lengths checked here do
        // not depend on it.
        const FDNReverb reverb(c.rate, c.volume, 100);
        EXPECT_EQ(reverb.lengths(), c.lengths) << c.rate << " Hz, " << c.volume << " m³";
    }
    // A pre-delay of 0 still reports a pre-delay length of 1.
    EXPECT_EQ(FDNReverb(48000, 144, 0).preDelayLength(), 1);
}

std::vector<float> impulseResponse(FDNReverb& reverb, std::size_t frames, float rt60, std::vector<float>& right) {
    std::vector<float> input(frames, 0.0f), left(frames);
    right.assign(frames, 0.0f);
    input[0] = 1.0f;
    // heapOperationsInRealtime counts the heap operations inside the lambda, and the whole impulse
    // response must be produced with none.
    EXPECT_EQ(heapOperationsInRealtime([&] {
                  reverb.process(input.data(), static_cast<std::int64_t>(frames), rt60, 0.5f, 0.5f, left.data(),
                                 right.data());
              }),
              0u);
    return left;
}

TEST(FDNReverb, NothingArrivesBeforePreDelayAndTheShortestLine) {
    FDNReverb reverb(48000, 144, 3841);
    std::vector<float> right;
    const std::vector<float> left = impulseResponse(reverb, 8000, 0.4f, right);
    // This is the earliest sample index that can carry output: the pre-delay of 3841 plus the
    // shortest line, lengths()[0].
    const std::size_t first = static_cast<std::size_t>(3841 + reverb.lengths()[0]);
    for (std::size_t n = 0; n < first; ++n) {
        ASSERT_EQ(left[n], 0.0f) << n;
        ASSERT_EQ(right[n], 0.0f) << n;
    }
    EXPECT_NE(left[first], 0.0f);
}

// The decay time from the Schroeder curve (−5 to −35 dB, extrapolated to
// 60 dB) is the band time for liveliness 0.5, 1.05 × rt60, and the two
// outputs are decorrelated.
TEST(FDNReverb, DecaysInItsTimeWithDecorrelatedOutputs) {
    FDNReverb reverb(48000, 144, 1);
    std::vector<float> right;
    const std::vector<float> left = impulseResponse(reverb, 96000, 0.4f, right);
    std::vector<double> edc(left.size() + 1, 0.0);
    // Integrates backwards, so edc[n] is the energy of both channels from frame n to the end, with
    // edc[size] = 0 as the sentinel.
    for (std::size_t n = left.size(); n-- > 0;) edc[n] = edc[n + 1] + double(left[n]) * left[n] + double(right[n]) * right[n];
    const auto timeAt = [&](double dB) {
        std::size_t n = 0;
        while (n < left.size() && 10.0 * std::log10(edc[n] / edc[0]) > dB) ++n;
        return static_cast<double>(n) / 48000.0;
    };
    // The 30 dB span from −5 to −35 dB is doubled to give a 60 dB time. The expected 0.42 s is
    // 1.05 × 0.4 s.
    const double rt = 2.0 * (timeAt(-35.0) - timeAt(-5.0));
    EXPECT_NEAR(rt, 0.42, 0.06);

    double lr = 0.0, ll = 0.0, rr = 0.0;
    for (std::size_t n = 0; n < left.size(); ++n) {
        lr += double(left[n]) * right[n];
        ll += double(left[n]) * left[n];
        rr += double(right[n]) * right[n];
    }
    // The zero-lag normalized cross-correlation of the two outputs must stay under 0.5 in
    // magnitude.
    EXPECT_LT(std::abs(lr) / std::sqrt(ll * rr), 0.5);
}

TEST(FDNReverb, DecayGainsAreComputedOnlyWhenAParameterChanges) {
    FDNReverb reverb(48000, 144, 10);
    std::vector<float> in(64, 0.0f), l(64, 7.0f), r(64, 7.0f);
    // A call with zero frames still computes the gains once, and leaves the outputs as filled
    // (7.0).
    reverb.process(in.data(), 0, 0.4f, 0.5f, 0.5f, l.data(), r.data());
    EXPECT_EQ(reverb.gainComputations(), 1u);
    EXPECT_EQ(l[0], 7.0f);  // no frames: only the gains
    for (int i = 0; i < 3; ++i) reverb.process(in.data(), 64, 0.4f, 0.5f, 0.5f, l.data(), r.data());
    EXPECT_EQ(reverb.gainComputations(), 1u);
    // Each row changes exactly one argument relative to the call before it, so the count rises by
    // one per row, to 2, 3 and 4.
    const float changes[3][3] = {{0.5f, 0.5f, 0.5f}, {0.5f, 0.2f, 0.5f}, {0.5f, 0.2f, 0.9f}};
    for (int i = 0; i < 3; ++i) {
        reverb.process(in.data(), 64, changes[i][0], changes[i][1], changes[i][2], l.data(), r.data());
        EXPECT_EQ(reverb.gainComputations(), 2u + static_cast<unsigned>(i));
    }
}

}  // namespace
