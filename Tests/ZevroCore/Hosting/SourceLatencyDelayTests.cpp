/*
 * Checks source latency compensation in two parts: converting a latency in seconds into a whole
 * number of frames at a given sample rate, and a delay line that holds interleaved multi-channel
 * audio back by a fixed frame count. The delay tests call process() on blocks and
 * invalidateHistory() to restart. They compare the output with hand-written results and with a
 * reference ring that moves one frame at a time. They also check that process() makes no heap
 * operations inside the realtime probe.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Support/RealtimeAssertions.h"
#include "ZevroCore/Hosting/SourceLatencyCompensation.h"
#include "ZevroCore/Hosting/SourceLatencyDelay.h"

using namespace zevro;

namespace {

// The table sets the limits of the conversion. Rates from 8000 to 384000 are accepted. Seconds
// round to the nearest frame, so half a frame gives 1. The result may not exceed 384000 frames, so
// 8.00002 s at 48000 (384000.96 frames) is refused. Negative, NaN and infinite inputs give no
// value, while negative zero gives 0.
TEST(SourceLatencyCompensation, TurnsSecondsIntoWholeFramesWithinLimits) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double seconds;
        double rate;
        std::optional<std::int64_t> frames;
    };
    const std::vector<Case> cases = {
        {0.0, 48000, 0},
        {-0.0, 48000, 0},
        {-0.001, 48000, std::nullopt},
        {0.001, 48000, 48},
        {0.001, 7999, std::nullopt},
        {0.001, 384000.1, std::nullopt},
        {0.001, 8000, 8},
        {std::nan(""), 48000, std::nullopt},
        {inf, 48000, std::nullopt},
        {0.5 / 48000, 48000, 1},
        {8.0, 48000, 384000},
        {8.00002, 48000, std::nullopt},
        {384000.4 / 384000, 384000, 384000},
        {384000.5 / 384000, 384000, std::nullopt},
        {1e300, 384000, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SourceLatencyCompensation::frames(c.seconds, c.rate), c.frames) << c.seconds << " s at " << c.rate;
    }
}

TEST(SourceLatencyDelay, DelaysExactlyAndRestartsSilently) {
    // Three frames of delay over two interleaved channels, so a five-frame block shows three
    // silent frames and then its own first two frames.
    SourceLatencyDelay delay(3, 2);
    std::vector<float> block{1, -1, 2, -2, 3, -3, 4, -4, 5, -5};
    EXPECT_EQ(zevro::testing_support::heapOperationsInRealtime([&] { delay.process(block.data(), 5); }), 0u);
    EXPECT_EQ(block, (std::vector<float>{0, 0, 0, 0, 0, 0, 1, -1, 2, -2}));

    // After the restart the held frames 3, 4 and 5 are dropped, not played, and the next block
    // again starts with three silent frames.
    delay.invalidateHistory();
    std::vector<float> next{6, -6, 7, -7, 8, -8, 9, -9, 10, -10};
    delay.process(next.data(), 5);
    EXPECT_EQ(next, (std::vector<float>{0, 0, 0, 0, 0, 0, 6, -6, 7, -7}));

    std::vector<float> large(4096 * 2, 1.0f);
    // A block much longer than the delay first plays the three frames held from the previous call
    // (8, 9, 10), so frame 0 is 8 and the tail is the block's own ones.
    delay.process(large.data(), 4096);
    EXPECT_EQ(large[0], 8.0f);
    EXPECT_EQ(large[4095 * 2], 1.0f);
}

// Calls of every length against a frame-at-a-time ring: runs that cross the
// ring's end and the end of a restart's silence must come out the same.
TEST(SourceLatencyDelay, BlocksOfAnyLengthMatchFrameByFrame) {
    constexpr std::int64_t kFrames = 7;
    constexpr std::int64_t kChannels = 3;
    SourceLatencyDelay delay(kFrames, kChannels);
    std::vector<float> ring(kFrames * kChannels, 0.0f);
    std::int64_t position = 0;
    // Counts the frames still to be played as silence after a restart; before the first restart
    // the zero-filled ring already yields silence.
    std::int64_t priming = 0;
    float next = 1.0f;
    for (std::int64_t length = 1; length <= 20; ++length) {
        // Restarts happen at lengths 6, 12 and 18, so each run of silence ends inside calls of
        // different lengths.
        if (length % 6 == 0) {
            delay.invalidateHistory();
            position = 0;
            priming = kFrames;
        }
        std::vector<float> block(static_cast<std::size_t>(length * kChannels));
        for (float& v : block) v = next++;
        std::vector<float> expected = block;
        for (std::int64_t f = 0; f < length; ++f) {
            for (std::int64_t c = 0; c < kChannels; ++c) {
                float& x = expected[static_cast<std::size_t>(f * kChannels + c)];
                float& slot = ring[static_cast<std::size_t>(position * kChannels + c)];
                // During the silence each input sample is still stored in the ring, so it plays
                // back once the delay has passed.
                const float out = priming > 0 ? 0.0f : slot;
                slot = x;
                x = out;
            }
            if (priming > 0) --priming;
            position = (position + 1) % kFrames;
        }
        delay.process(block.data(), length);
        ASSERT_EQ(block, expected) << "call of " << length << " frames";
    }
}

}  // namespace
