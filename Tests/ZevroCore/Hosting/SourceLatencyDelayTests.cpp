#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Support/RealtimeAssertions.h"
#include "ZevroCore/Hosting/SourceLatencyCompensation.h"
#include "ZevroCore/Hosting/SourceLatencyDelay.h"

using namespace zevro;

namespace {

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
    SourceLatencyDelay delay(3, 2);
    std::vector<float> block{1, -1, 2, -2, 3, -3, 4, -4, 5, -5};
    EXPECT_EQ(zevro::testing_support::heapOperationsInRealtime([&] { delay.process(block.data(), 5); }), 0u);
    EXPECT_EQ(block, (std::vector<float>{0, 0, 0, 0, 0, 0, 1, -1, 2, -2}));

    delay.invalidateHistory();
    std::vector<float> next{6, -6, 7, -7, 8, -8, 9, -9, 10, -10};
    delay.process(next.data(), 5);
    EXPECT_EQ(next, (std::vector<float>{0, 0, 0, 0, 0, 0, 6, -6, 7, -7}));

    std::vector<float> large(4096 * 2, 1.0f);
    delay.process(large.data(), 4096);
    EXPECT_EQ(large[0], 8.0f);
    EXPECT_EQ(large[4095 * 2], 1.0f);
}

}  // namespace
