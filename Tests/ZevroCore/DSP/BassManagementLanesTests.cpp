#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "Support/AwkwardNoise.h"
#include "Support/RealtimeAssertions.h"
#include "ZevroCore/DSP/BassManagementProcessor.h"

namespace zevro {

struct BassManagementProcessorTestAccess {
    /// Runs the entries one at a time, as the processor did before it ran them side by side.
    static void usePlainLoop(BassManagementProcessor& p) { p.plainLoopOnly_ = true; }
};

namespace {

using testing_support::awkwardNoise;

BMChannelConfig speaker(int seed) {
    const std::uint8_t slopes[] = {0, 6, 12, 18, 24, 30, 36, 42, 48, 112, 124, 136, 148};
    BMChannelConfig c;
    c.on = seed % 5 != 0;
    c.hpHz = 40.0f + static_cast<float>(seed % 9) * 10.0f;
    c.hpSlope = slopes[seed % 13];
    c.lpHz = 60.0f + static_cast<float>(seed % 7) * 15.0f;
    c.lpSlope = slopes[(seed * 7 + 3) % 13];
    for (int k = 0; k < 4; ++k) {
        c.sendOn[static_cast<std::size_t>(k)] = (seed >> k) % 3 != 0;
        c.sendDB[static_cast<std::size_t>(k)] = -3.0f * static_cast<float>(k + seed % 4);
    }
    c.delayMs = static_cast<float>(seed % 6) * 0.21f;
    return c;
}

struct LaneCase {
    const char* name;
    std::int64_t channels;
    BMConfig config;
};

BMConfig withSpeakers(int count, int lfe, int firstSub, bool lfeFilter, int channelStep = 1) {
    BMConfig config;
    config.stateIdentity = "lanes";
    config.enabled = true;
    config.lfeFilterOn = lfeFilter;
    for (int i = 0; i < count; ++i) {
        BMChannelConfig c = speaker(i * 11 + 4);
        if (i == lfe) {
            c.isLFE = true;
            c.lfeSendDB = -2.0f;
        }
        config.channels.push_back({static_cast<std::int64_t>(i * channelStep), c});
    }
    for (int k = 0; k < 4; ++k) {
        BMSubConfig sub;
        sub.outCh = firstSub + k;
        sub.levelDB = -1.0f * static_cast<float>(k);
        sub.delayMs = 0.5f * static_cast<float>(k);
        sub.phaseInvert = k == 2;
        config.subs.push_back(sub);
    }
    return config;
}

std::vector<LaneCase> laneCases() {
    BMConfig sparse = withSpeakers(20, 7, 60, false, 3);  // entries on every third channel, some past the buffer
    BMConfig unassigned = withSpeakers(30, -1, 40, true);
    unassigned.channels[4].outCh = -1;
    unassigned.subs[1].outCh = -1;
    unassigned.subs[3].muted = true;
    return {
        {"60 speakers and 4 Subs", 64, withSpeakers(60, 3, 60, true)},
        {"7.1.4 and 4 Subs, LFE unfiltered", 16, withSpeakers(12, 3, 12, false)},
        {"entries far apart, some outside the buffer", 48, sparse},
        {"unassigned entries and Subs", 70, unassigned},
    };
}

TEST(BassManagementLanes, EntriesSideBySideMatchThePlainLoopBitForBit) {
    const std::int64_t blockSizes[] = {1024, 300, 7, 4100, 256};
    for (const LaneCase& c : laneCases()) {
        SCOPED_TRACE(c.name);
        BassManagementProcessor lanes(64, 38400);
        BassManagementProcessor plain(64, 38400);
        BassManagementProcessorTestAccess::usePlainLoop(plain);
        lanes.configure(c.config, 48000.0);
        plain.configure(c.config, 48000.0);
        std::uint32_t seed = 5;
        for (std::int64_t frames : blockSizes) {
            std::vector<float> a = awkwardNoise(frames, c.channels, seed++);
            std::vector<float> b = a;
            ASSERT_EQ(testing_support::heapOperationsInRealtime(
                          [&] { (void)lanes.processOutcome(a.data(), frames, c.channels); }),
                      0u);
            (void)plain.processOutcome(b.data(), frames, c.channels);
            ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << "block of " << frames;
        }
    }
}

// Two entries on one channel: the second must see what the first wrote, so
// such a bank runs one entry at a time and still matches.
TEST(BassManagementLanes, EntriesSharingAChannelStillRunInOrder) {
    BMConfig config = withSpeakers(8, 1, 10, true);
    config.channels[5].outCh = 2;
    BassManagementProcessor lanes(64, 38400);
    BassManagementProcessor plain(64, 38400);
    BassManagementProcessorTestAccess::usePlainLoop(plain);
    lanes.configure(config, 48000.0);
    plain.configure(config, 48000.0);
    std::vector<float> a = awkwardNoise(512, 16, 3);
    std::vector<float> b = a;
    (void)lanes.processOutcome(a.data(), 512, 16);
    (void)plain.processOutcome(b.data(), 512, 16);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
}

}  // namespace
}  // namespace zevro
