/*
 * Checks OutputBlockMeasure against the plain reference loop, plainMeasure, at every lane register
 * width. It covers channel counts around 32 and 64 and frame counts from 0 to 257, on noise mixed
 * with silent, negative-zero and lone-denormal frames. Peaks, sums of squares, frame counts and
 * the block peak must match bit for bit. The block sum is added in another order, so it must match
 * exactly only when it is non-finite, and otherwise stay within a stated rounding bound. Measuring
 * must do no heap work.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "Platform/RealTime/DenormalGuard.h"
#include "Support/AwkwardNoise.h"
#include "Support/LaneRegisterWidths.h"
#include "Support/PlainOutputKernels.h"
#include "Support/RealtimeAssertions.h"
#include "ZevroCore/Transport/OutputLevelMeter.h"

namespace zevro {
namespace {

using testing_support::awkwardNoise;
using testing_support::forEachLaneRegisterWidth;
using testing_support::heapOperationsInRealtime;
using testing_support::plainMeasure;

// Compares bit patterns, so a NaN matches a NaN with the same bits, and -0 differs from +0.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

/// Awkward noise with whole frames of silence, of -0, and of one denormal
/// among zeros, so the count of sounding frames has every case to decide.
std::vector<float> meterTable(std::int64_t frames, std::int64_t channels, std::uint32_t seed, bool finite) {
    std::vector<float> block = awkwardNoise(frames, channels, seed);
    // Replaces non-finite samples, and any above 1 in magnitude, with 0.25, so the block sum has a
    // finite exact value to bound.
    if (finite) {
        for (float& x : block) {
            if (!std::isfinite(x) || std::fabs(x) > 1.0f) x = 0.25f;
        }
    }
    for (std::int64_t f = 0; f < frames; ++f) {
        float* frame = block.data() + f * channels;
        // Frames repeat in fives. Frames 0 and 4 keep the noise, 1 is +0, 2 is -0, and 3 is zero
        // except one denormal at channel (f·7) mod channels. For example, frame 3 with 5 channels
        // puts it at 21 mod 5 = 1.
        switch (f % 5) {
            case 1: std::fill(frame, frame + channels, 0.0f); break;
            case 2: std::fill(frame, frame + channels, -0.0f); break;
            case 3:
                std::fill(frame, frame + channels, 0.0f);
                frame[(f * 7) % channels] = std::numeric_limits<float>::denorm_min();
                break;
            default: break;
        }
    }
    return block;
}

// The counts straddle 32 and 64 and run past 64, where only the first 64 channels are metered.
constexpr std::int64_t kChannelCounts[] = {1, 2, 3, 5, 8, 12, 17, 31, 32, 33, 48, 63, 64, 65, 70};

void checkAgainstPlain(bool finite, bool flushDenormals) {
    forEachLaneRegisterWidth([&] {
        for (const std::int64_t channels : kChannelCounts) {
            for (const std::int64_t frames : {0, 1, 6, 257}) {
                SCOPED_TRACE(testing::Message() << channels << " channels, " << frames << " frames");
                const std::vector<float> block =
                    meterTable(frames, channels, static_cast<std::uint32_t>(channels * 131 + frames), finite);
                std::optional<platform::DenormalGuard> guard;
                // The guard lives until this iteration ends, so both the reference and the
                // measured run flush denormals.
                if (flushDenormals) guard.emplace();
                const OutputBlockMeasure expected = plainMeasure(block.data(), frames, channels);
                OutputBlockMeasure actual;
                // Left over from an earlier, wider block: must not leak into this one.
                actual.peaks.fill(9.0f);
                actual.sumSquares.fill(9.0f);
                EXPECT_EQ(heapOperationsInRealtime([&] { actual.measure(block.data(), frames, channels); }), 0u);
                EXPECT_EQ(actual.meteredChannels, expected.meteredChannels);
                EXPECT_EQ(actual.frames, expected.frames);
                EXPECT_EQ(actual.nonZeroFrames, expected.nonZeroFrames);
                // Only the metered channels are compared; entries past them may still hold the 9s.
                for (std::int64_t c = 0; c < expected.meteredChannels; ++c) {
                    ASSERT_TRUE(sameBits(actual.peaks[c], expected.peaks[c])) << "peak of channel " << c;
                    ASSERT_TRUE(sameBits(actual.sumSquares[c], expected.sumSquares[c])) << "sum of channel " << c;
                }
                EXPECT_TRUE(sameBits(actual.blockPeak, expected.blockPeak));
                if (!std::isfinite(expected.blockSum)) {
                    EXPECT_TRUE(sameBits(actual.blockSum, expected.blockSum))
                        << "a NaN or infinity reaches the block's sum in either order";
                    continue;
                }
                // The block's sum is added channel by channel instead of sample by
                // sample. Both orders of n non-negative terms lie within
                // (n - 1) * 2^-24 of the exact sum, relative to it.
                long double exact = 0;
                for (std::int64_t f = 0; f < frames; ++f) {
                    for (std::int64_t c = 0; c < expected.meteredChannels; ++c) {
                        const long double x = block[static_cast<std::size_t>(f * channels + c)];
                        exact += x * x;
                    }
                }
                // n counts squared terms. For 257 frames × 2 channels, n = 514 and the bound is
                // 1,028 · 2^-24, about 6.1e-5 times the exact sum.
                const long double n = static_cast<long double>(frames * expected.meteredChannels);
                const long double bound = 2.0L * n * std::ldexp(1.0L, -24) * exact;
                // Actual and reference may each err by one order's bound, so they may differ by
                // both added together.
                EXPECT_LE(std::fabs(static_cast<long double>(actual.blockSum) - expected.blockSum), bound);
                // Against the exact sum, the actual value alone must stay within one order's
                // bound.
                EXPECT_LE(std::fabs(static_cast<long double>(actual.blockSum) - exact), bound / 2);
            }
        }
    });
}

TEST(OutputBlockMeasure, MatchesThePlainLoopOnAwkwardSamplesAtEveryWidth) { checkAgainstPlain(false, false); }

TEST(OutputBlockMeasure, MatchesThePlainLoopWhileDenormalsAreFlushed) { checkAgainstPlain(false, true); }

TEST(OutputBlockMeasure, BlockSumOfFiniteSamplesStaysWithinTheStatedBound) { checkAgainstPlain(true, false); }

TEST(OutputBlockMeasure, DenormalFrameSoundsUnlessTheThreadFlushesDenormals) {
    std::vector<float> frame(40, 0.0f);
    frame[37] = std::numeric_limits<float>::denorm_min();
    // The body runs once per register width.
    forEachLaneRegisterWidth([&] {
        OutputBlockMeasure block;
        block.measure(frame.data(), 1, 40);
        EXPECT_EQ(block.nonZeroFrames, 1);
        // The guard lasts only for the rest of this lambda call, so the next width starts with
        // denormals unflushed.
        platform::DenormalGuard guard;
        block.measure(frame.data(), 1, 40);
        EXPECT_EQ(block.nonZeroFrames, 0) << "a flushed denormal compares equal to zero";
    });
}

}  // namespace
}  // namespace zevro
