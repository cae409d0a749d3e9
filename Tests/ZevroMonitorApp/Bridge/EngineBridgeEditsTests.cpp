/*
 * Tests the bridge's edit paths with manual queues: the debounced save and its flush, a committed
 * model edit through routing, saving and the window notice, batched remote edits, device notices
 * posted from other threads to main, the routing snapshot's contents, and the clamping and
 * defaulting of the volume preference.
 */
#include <gtest/gtest.h>

#include <thread>

#include "ZevroMonitorApp/Bridge/BridgeFixture.h"

namespace zevro {
namespace {

using testing_support::BridgeTest;
using testing_support::studioConfig;

// Ten edits 0.1 s apart: one save, 0.3 s after the last.
TEST_F(BridgeTest, TenSavesAPointOneSecondApartWriteOnce) {
    // Saves recorded while the fixture started are dropped so the counts below cover only this
    // test.
    start(studioConfig("2.0", "2.0", {0, 1}));
    configuration->saves.clear();
    // Each schedule restarts a 0.3 s timer: the last one lands 0.1 s before the loop ends, so the
    // save falls due 0.2 s later, after 0.19 s but before 0.21 s.
    for (int i = 0; i < 10; ++i) {
        bridge->scheduleSave();
        loop.advance(0.1);
    }
    EXPECT_EQ(configuration->saves.size(), 0u);
    loop.advance(0.19);
    EXPECT_EQ(configuration->saves.size(), 0u);
    loop.advance(0.02);
    EXPECT_EQ(configuration->saves.size(), 1u);
    // No second timer is left to fire another save.
    loop.runUntilIdle();
    EXPECT_EQ(configuration->saves.size(), 1u);
}

TEST_F(BridgeTest, FlushingSavesAtOnceOnlyWhatIsPending) {
    start(studioConfig("2.0", "2.0", {0, 1}));
    configuration->saves.clear();
    // A flush with nothing scheduled writes nothing.
    bridge->flushPendingSave();
    EXPECT_EQ(configuration->saves.size(), 0u) << "nothing pending";

    bridge->scheduleSave();
    bridge->flushPendingSave();
    EXPECT_EQ(configuration->saves.size(), 1u) << "saved at once";
    loop.runUntilIdle();
    EXPECT_EQ(configuration->saves.size(), 1u) << "the timer does not save again";

    // The timer's save clears the pending flag, so the flush after it has nothing to write.
    bridge->scheduleSave();
    loop.advance(0.3);
    EXPECT_EQ(configuration->saves.size(), 2u);
    bridge->flushPendingSave();
    EXPECT_EQ(configuration->saves.size(), 2u) << "a save that already ran is not repeated";
    EXPECT_FALSE(bridge->hasPendingSave());
}

// A model edit: tiles, one pass, a save 0.3 s later, the windows told.
TEST_F(BridgeTest, CommittingAnEditRoutesSavesAndTellsTheWindows) {
    start(studioConfig("2.0", "2.0", {0, 1}));
    configuration->saves.clear();
    int told = 0;
    bridge->onDevicesUpdated = [&] { ++told; };
    model->routingConfig().outputBus.monitors[0].channelMap = {6, 7};
    bridge->commitModelChange();
    // The windows are told at once, before the engine queue runs the pass.
    EXPECT_EQ(told, 1);
    engineQueue->drain();
    // The route is indexed by output channel: output 6 now carries source channel 0 and output 7
    // carries source channel 1.
    EXPECT_EQ(engine->route[6], 0);
    EXPECT_EQ(engine->route[7], 1);
    loop.advance(0.3);
    ASSERT_EQ(configuration->saves.size(), 1u);
    EXPECT_EQ(configuration->saves[0].config.outputBus.monitors[0].channelMap, (std::vector<std::int64_t>{6, 7}));
}

// A bundle of remote edits gives one pass after the bundle; outside a
// bundle every commit applies at once.
TEST_F(BridgeTest, ARemoteBundleGivesOnePass) {
    start(studioConfig("2.0", "2.0", {0, 1}));
    bridge->beginOSCBatch();
    for (int i = 0; i < 5; ++i) {
        model->routingConfig().outputBus.monitors[0].trimDB = -static_cast<float>(i);
        bridge->commitModelChange();
    }
    // Inside the bundle, the five commits queue no pass.
    EXPECT_EQ(engineQueue->drain(), 0u);
    bridge->endOSCBatch();
    EXPECT_EQ(engineQueue->drain(), 1u);
    bridge->commitModelChange();
    bridge->commitModelChange();
    EXPECT_EQ(engineQueue->drain(), 2u);
    // One pass for the bundle plus one for each of the two later commits.
    EXPECT_EQ(bridge->setRouteCallCount(), 3);
}

TEST_F(BridgeTest, DeviceNoticesFromOtherThreadsArriveOnMain) {
    start(studioConfig("2.0", "2.0", {0, 1}));
    std::vector<bool> onMain;
    bridge->onDevicesUpdated = [&] { onMain.push_back(platform::MainQueue::isMainThread()); };
    std::thread worker([&] { bridge->notifyDevicesUpdated(); });
    worker.join();
    // The notice is posted to main rather than run on the worker thread.
    EXPECT_TRUE(onMain.empty());
    loop.runDue();
    EXPECT_EQ(onMain, std::vector<bool>{true});
    bridge->onDevicesUpdated = nullptr;
    std::thread again([&] { bridge->notifyDevicesUpdated(); });
    again.join();
    // Clearing the callback does not stop the post; it runs with no one to call.
    EXPECT_EQ(loop.runDue(), 1u);  // delivered, with nobody to tell
}

// The snapshot copies the model and the main section, always without cues.
TEST_F(BridgeTest, TheSnapshotCopiesTheModel) {
    // Set before start so the bridge reads them when it is built; −120 dB lies below the bridge's
    // −96 dB floor.
    preferences->set("mainFlipLR", true);
    preferences->set("mainFoldMode", 2);
    preferences->set("configuration.volumeDB", -120.0);
    start(studioConfig("2.0", "2.0", {0, 1}));
    const RoutingSnapshot s = bridge->routingSnapshot();
    EXPECT_EQ(s.config, model->routingConfig());
    EXPECT_TRUE(s.flipLR);
    EXPECT_EQ(s.foldMode, 2);
    EXPECT_FALSE(s.cueEnabled);
    // Four generation slots are present even with cue off.
    EXPECT_EQ(s.cueBusGenerations.size(), 4u);
    EXPECT_TRUE(s.rendererProfiles.has_value());
    EXPECT_EQ(s.selectedSource()->id, "film");
    EXPECT_EQ(s.selectedMonitor()->id, "main");
    EXPECT_FLOAT_EQ(bridge->requestedVolumeDB(), -96.0f);
    EXPECT_EQ(s.outputBinding(*SystemAudioAccess::live()).devices.front().uid, "Interface-UID");
}

TEST_F(BridgeTest, TheVolumePreferenceIsClampedAndDefaulted) {
    struct Case {
        std::optional<platform::DefaultsValue> stored;
        float expected;
    };
    // No value and a non-number both give the −48.7 default, 6 is clamped to 0, and −12.5 is kept.
    for (const Case& c : {Case{std::nullopt, -48.7f}, Case{6.0, 0.0f}, Case{-12.5, -12.5f},
                          Case{platform::DefaultsValue("loud"), -48.7f}}) {
        preferences->set("configuration.volumeDB", c.stored);
        start(studioConfig("2.0", "2.0", {0, 1}));
        EXPECT_FLOAT_EQ(bridge->requestedVolumeDB(), c.expected);
        // Both are released before the next round so each start builds a fresh bridge and model
        // over the newly stored preference.
        bridge.reset();
        model.reset();
    }
}

}  // namespace
}  // namespace zevro
