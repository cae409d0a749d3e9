/*
 * Stress test for RenderEngine under real-time device clocks. A feeder thread writes ring audio
 * every 5 ms. A reader thread polls statistics, levels, room-check state and configuration
 * changes, and replaces the talkback ring every fourth poll. Meanwhile the main thread runs twelve
 * start/stop rounds that change buffer sizes, abort room checks and rebuild the engine.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "RenderTestSupport.h"
#include "Support/RenderStageSet.h"

using namespace zevro;
using namespace zevro::testing_support;

namespace {

void sleepMilliseconds(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

// Real device threads and completion threads run pulls through every stage
// while control code starts, stops and rebuilds, other threads read levels
// and statistics, swap the talkback ring and feed the ring. Meant for the
// thread-sanitizer build as much as for the plain one.
TEST(RenderEngineConcurrency, StartStopAndRebuildAgainstRunningPulls) {
    RenderRig rig;
    rig.hw->io().setClockMode(hal::ClockMode::realTime);
    RenderStageSet set(2);
    set.install(*rig.render);

    std::atomic<bool> done{false};
    std::thread feeder([&] {
        // 480 frames of two channels of a small repeating ramp, between 0 and 0.049.
        const auto chunk = block(480, 2, [](auto f, auto c) { return 0.001f * static_cast<float>((f + c) % 50); });
        while (!done.load()) {
            rig.ring->write(chunk.data(), static_cast<std::int64_t>(chunk.size()));
            sleepMilliseconds(5);
        }
    });
    std::thread reader([&] {
        std::uint64_t seen = 0;
        int swaps = 0;
        while (!done.load()) {
            seen += rig.render->renderStats().completionsFired;
            seen += rig.render->outputLevels().perChannelPeak.size();
            seen += rig.render->isRoomCheckDraining() ? 1 : 0;
            seen += rig.render->configurationChanges();
            if (++swaps % 4 == 0) rig.render->setTalkbackRing(RingBridge::create(RingBridge::kTalkbackCapacity));
            sleepMilliseconds(2);
        }
        EXPECT_GT(seen, 0u);
    });

    std::uint64_t completions = 0;
    // Rounds 1, 5 and 9 change the buffer size: 256 for rounds 1 and 9, where round % 8 == 1, and
    // 512 for round 5. Rounds 2, 6 and 10 hold and abort the room check. Rounds 2, 5, 8 and 11
    // rebuild, which is why four engine generations are expected at the end.
    for (int round = 0; round < 12; ++round) {
        const auto before = rig.render->renderStats().completionsFired;
        rig.render->start(kLoopback2, "FENTO 2", false, true);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Waits for three more completions or five seconds, whichever comes first, so a stalled
        // round shows up in the final count and does not hang the test.
        while (rig.render->renderStats().completionsFired < before + 3 && std::chrono::steady_clock::now() < deadline) {
            sleepMilliseconds(2);
        }
        if (round % 4 == 1) {
            rig.hw->setPropertyValue(kLoopback2, globalAddress(hal::selector::kBufferFrameSize),
                                     bytesOf(std::uint32_t{round % 8 == 1 ? 256u : 512u}));
            rig.deliverNotifications();
        }
        if (round % 4 == 2) {
            rig.render->roomCheck().hold();
            rig.render->abortRoomCheck();
        }
        completions += rig.render->renderStats().completionsFired - before;
        rig.render->stop();
        if (round % 3 == 2) {
            EXPECT_TRUE(rig.render->rebuildAudioEngine());
        }
        rig.deliverNotifications();
    }
    // The threads stop only after every round, and both are joined before the final checks.
    done = true;
    feeder.join();
    reader.join();
    EXPECT_GE(completions, 12u * 3u) << "pulls ran in every round";
    EXPECT_EQ(rig.render->engineGeneration(), 4u);
}
