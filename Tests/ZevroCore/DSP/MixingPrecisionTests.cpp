/*
 * Tests the mixing-precision helpers and the meter. A weighted sum takes its accumulator width
 * from a `precise` flag. A per-channel gain ramp over an interleaved block must match the scalar
 * `MixingPrecision::gain` formula bit for bit and make no heap calls. The meter must add up peak,
 * power and frames across `update` calls and come back to an empty snapshot after a reset. The
 * ramp tests run both precision modes through the same inputs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "Platform/RealTime/DenormalGuard.h"
#include "Support/RealtimeAssertions.h"
#include "ZevroCore/DSP/Meter.h"
#include "ZevroCore/DSP/MixingPrecision.h"

using namespace zevro;
using testing_support::heapOperationsInRealtime;

namespace {

// memcmp compares bytes, so -0.0f against 0.0f counts as a difference while equal NaN bit patterns
// count as equal, which `==` would not give. The size check has to come first because memcmp reads
// a.size() floats from both vectors.
bool bitIdentical(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(MixingPrecision, SwitchStartsOffAndToggles) {
    MixingPrecision precision;
    EXPECT_FALSE(precision.enabled());
    precision.setEnabled(true);
    EXPECT_TRUE(precision.enabled());
}

TEST(MixingPrecision, WeightedSumKeepsTheResidualOnlyInDoublePrecision) {
    struct Row {
        std::vector<float> samples;
        std::vector<float> weights;
        bool precise;
        float expected;
    };
    // Row 1: in float, 1e8 + 1 rounds back to 1e8 because floats near 1e8 are 8 apart, so the 1 is
    // lost and the sum ends at 0. A double accumulator keeps it and returns 1. Row 3 cancels
    // exactly: 0.5·2 − 0.25·4 = 0. Empty rows must give 0 in both modes.
    const Row rows[] = {
        {{1e8f, 1.0f, -1e8f}, {1.0f, 1.0f, 1.0f}, true, 1.0f},
        {{1e8f, 1.0f, -1e8f}, {1.0f, 1.0f, 1.0f}, false, 0.0f},
        {{0.5f, 0.25f}, {2.0f, -4.0f}, false, 0.0f},
        {{0.5f, 0.25f}, {2.0f, 4.0f}, true, 2.0f},
        {{}, {}, true, 0.0f},
        {{}, {}, false, 0.0f},
    };
    for (const Row& row : rows) {
        // Each pointer goes to one sample and the offset is 0, so weightedSum sees samples.size()
        // inputs of one sample each, paired with one weight each.
        std::vector<const float*> planar;
        for (const float& sample : row.samples) planar.push_back(&sample);
        const float sum = MixingPrecision::weightedSum(planar.data(), 0, row.weights.data(),
                                                       static_cast<std::int64_t>(row.samples.size()), row.precise);
        EXPECT_EQ(sum, row.expected) << row.samples.size() << " precise " << row.precise;
    }
}

TEST(MixingPrecision, GainRampIsBitIdenticalToThePerSampleFormula) {
    constexpr std::int64_t kChannels = 64;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> previous(kChannels);
    std::vector<float> target(kChannels);
    // Channels with c%8 == 0 ramp from unity to unity, c%8 == 1 starts from a zero gain, and c%8
    // == 2 ends at a zero gain.
    for (std::int64_t c = 0; c < kChannels; ++c) {
        // Mix special gains among random ones: unity, zero, negative.
        previous[c] = c % 8 == 0 ? 1.0f : (c % 8 == 1 ? 0.0f : uniform(random));
        target[c] = c % 8 == 0 ? 1.0f : (c % 8 == 2 ? 0.0f : uniform(random) * 2.0f);
    }
    struct Row {
        std::int64_t frames;
        std::int64_t channels;
        std::int64_t ramp;
    };
    // Ramps of 1, 0 and -3 frames cover the degenerate lengths. With 100 frames the ramp stops
    // halfway. With 7 channels and a 2000-frame ramp the ramp never finishes. 130 channels is
    // wider than the 64 gains, so the gains repeat.
    const Row rows[] = {{1'024, 64, 240}, {1'024, 64, 1}, {1'024, 64, 0}, {1'024, 64, -3},
                        {100, 64, 240},   {1'024, 7, 2'000}, {240, 64, 240}, {1'024, 130, 441}};
    std::vector<float> wide(1'024 * 130);
    for (float& x : wide) x = uniform(random);
    std::vector<float> widePrevious(130), wideTarget(130);
    for (std::size_t c = 0; c < 130; ++c) {
        widePrevious[c] = previous[c % 64];
        wideTarget[c] = target[c % 64];
    }
    // The reference and the block path both run under the same guard, so denormal flushing cannot
    // make them differ.
    platform::DenormalGuard denormals;
    for (const Row& row : rows) {
        for (bool precise : {false, true}) {
            std::vector<float> input(wide.begin(), wide.begin() + row.frames * row.channels);
            std::vector<float> expected = input;
            // The expected block comes from the scalar formula applied per sample with its frame
            // index f, which fixes the exact arithmetic the block path must reproduce.
            for (std::int64_t f = 0; f < row.frames; ++f) {
                for (std::int64_t c = 0; c < row.channels; ++c) {
                    float& x = expected[f * row.channels + c];
                    x = MixingPrecision::gain(x, widePrevious[c], wideTarget[c], f, row.ramp, precise);
                }
            }
            std::vector<float> actual = input;
            // heapOperationsInRealtime counts heap operations made inside the lambda, and the
            // count must be zero.
            const auto uses = heapOperationsInRealtime([&] {
                MixingPrecision::applyGainRamp(actual.data(), row.frames, row.channels, widePrevious.data(),
                                               wideTarget.data(), row.ramp, precise);
            });
            EXPECT_EQ(uses, 0u);
            EXPECT_TRUE(bitIdentical(actual, expected))
                << row.frames << "x" << row.channels << " ramp " << row.ramp << " precise " << precise;
        }
    }
}

TEST(MixingPrecision, RampShapeAndEdgeCases) {
    for (bool precise : {false, true}) {
        // 100 frames of a 240-frame ramp from 1 to 0: only f/240 for f < 100.
        std::vector<float> block(100 * 2, 1.0f);
        const float previous[2] = {1.0f, 1.0f};
        const float target[2] = {0.0f, 1.0f};
        // Channel 0 ramps from 1 to 0 over 240 frames while channel 1 stays at unity. For example,
        // at f = 60 channel 0 holds 1 − 60/240 = 0.75.
        MixingPrecision::applyGainRamp(block.data(), 100, 2, previous, target, 240, precise);
        for (int f = 0; f < 100; ++f) {
            EXPECT_NEAR(block[f * 2], 1.0 - f / 240.0, 1e-6) << f;
            EXPECT_EQ(block[f * 2 + 1], 1.0f);
        }
        // A zero target gives exact zeros once the ramp is over.
        std::vector<float> fade(300, -0.75f);
        const float one = 1.0f;
        const float zero = 0.0f;
        // 300 frames of -0.75 fade to a zero target. From frame 240 on, the sample must compare
        // equal to 0 (EXPECT_EQ accepts either sign of zero).
        MixingPrecision::applyGainRamp(fade.data(), 300, 1, &one, &zero, 240, precise);
        for (int f = 240; f < 300; ++f) EXPECT_EQ(fade[f], 0.0f) << f;
        // Unity to unity leaves the block untouched bit for bit.
        std::vector<float> programme = {0.1f, -0.2f, 1e-3f, 7.0f, -0.0f, 3.5f};
        const std::vector<float> original = programme;
        const float unity[2] = {1.0f, 1.0f};
        MixingPrecision::applyGainRamp(programme.data(), 3, 2, unity, unity, 240, precise);
        // The block holds -0.0f, so a sign change would show up here even though it compares
        // equal.
        EXPECT_TRUE(bitIdentical(programme, original));
        // Nothing happens without frames or channels.
        MixingPrecision::applyGainRamp(programme.data(), 0, 2, previous, target, 240, precise);
        MixingPrecision::applyGainRamp(programme.data(), 3, 0, previous, target, 240, precise);
        EXPECT_TRUE(bitIdentical(programme, original));
    }
}

TEST(Meter, AccumulatesPeakAndPowerOverCalls) {
    Meter meter;
    const float left[] = {0.5f, -0.5f};
    const float right[] = {-1.0f, 0.0f};
    const float* buffer[] = {left, right};
    // Two channels of two frames. The power is 0.25 + 0.25 + 1 + 0 = 1.5, and it is divided by 2
    // frames rather than by 4 samples. The peak is |−1|.
    EXPECT_EQ(heapOperationsInRealtime([&] { meter.update(buffer, 2, 2); }), 0u);
    MeterSnapshot snapshot = meter.snapshot();
    EXPECT_EQ(snapshot.peak, 1.0f);
    EXPECT_EQ(snapshot.frames, 2u);
    EXPECT_FLOAT_EQ(snapshot.rms, std::sqrt(1.5f / 2.0f));

    // The second call adds 0.5 of power and 2 frames, so the totals are 2.0 of power over 4
    // frames.
    meter.update(buffer, 1, 2);  // left only: frames count once per call
    snapshot = meter.snapshot();
    EXPECT_EQ(snapshot.frames, 4u);
    EXPECT_FLOAT_EQ(snapshot.rms, std::sqrt(2.0f / 4.0f));
}

TEST(Meter, IgnoresEmptyInputAndResets) {
    Meter meter;
    const float samples[] = {0.25f};
    const float* buffer[] = {samples};
    // A null buffer, zero channels, zero frames and negative frames must each leave the snapshot
    // at its default.
    meter.update(nullptr, 1, 1);
    meter.update(buffer, 0, 1);
    meter.update(buffer, 1, 0);
    meter.update(buffer, -1, 1);
    EXPECT_EQ(meter.snapshot(), MeterSnapshot{});
    meter.update(buffer, 1, 1);
    const MeterSnapshot taken = meter.snapshotAndReset();
    // A single sample of 0.25 gives a peak and an RMS of 0.25 over one frame, and the snapshot
    // starts empty after the reset.
    EXPECT_EQ(taken, (MeterSnapshot{0.25f, 0.25f, 1}));
    EXPECT_EQ(meter.snapshot(), MeterSnapshot{});
}

TEST(Meter, NonFiniteSamplesCountAsSilence) {
    for (const float poison : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity()}) {
        Meter meter;
        const float samples[] = {0.5f, poison, -0.5f, 0.0f};
        const float* buffer[] = {samples};
        // The poison sample still counts as a frame but adds no power and no peak. That gives 4 +
        // 2 = 6 frames and 0.625 of power in total.
        meter.update(buffer, 1, 4);
        const float clean[] = {0.25f, -0.25f};
        const float* cleanBuffer[] = {clean};
        meter.update(cleanBuffer, 1, 2);
        const MeterSnapshot snapshot = meter.snapshot();
        EXPECT_EQ(snapshot.peak, 0.5f) << poison;
        EXPECT_EQ(snapshot.frames, 6u) << poison;
        EXPECT_FLOAT_EQ(snapshot.rms, std::sqrt((0.25f + 0.25f + 0.0625f + 0.0625f) / 6.0f)) << poison;
    }
}

}  // namespace
