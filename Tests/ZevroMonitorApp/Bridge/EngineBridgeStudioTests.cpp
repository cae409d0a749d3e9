/*
 * Runs the bridge end to end against the simulated studio hardware. It checks that a routing edit,
 * CUT and a full start reach the speakers, the interface's mute and the saved configuration. Each
 * test starts the engine, applies routing and reads settled speaker levels, with a DC level of 0.5
 * on loopback input 3 as the signal. The saved file is checked in virtual time on the test loop.
 */
#include <gtest/gtest.h>

#include "ZevroMonitorApp/Bridge/BridgeStudioFixture.h"

namespace zevro {
namespace {

using testing_support::BridgeStudioTest;
using testing_support::kLoopback16;
using testing_support::kSpeakers;
namespace hal = platform::hal;

TEST_F(BridgeStudioTest, ARoutingEditReachesTheSpeakersAndTheFile) {
    // Through the main output's map {0, 1}, the DC level on input 3 reaches speaker 0.
    hardware->io().setInputSignal(kLoopback16, 3, hal::InputSignal::dc(0.5f));
    startEngine();
    bridge->applyRouting(true);
    bridge->setMuted(false);
    settle();
    auto levels = speakerLevels();
    EXPECT_FLOAT_EQ(levels.at(0), 0.5f);
    EXPECT_EQ(levels.at(5), 0.0f);

    // Remapping the main output to speakers 5 and 6 both reroutes the engine and schedules a save.
    model->routingConfig().outputBus.monitors[0].channelMap = {5, 6};
    bridge->commitModelChange();
    // The file follows 0.3 s after the edit, in virtual time.
    EXPECT_EQ(savedMainMap(), (std::vector<std::int64_t>{0, 1}));
    // 0.29 s is still before the 0.3 s delay and 0.31 s is past it, so the file changes between
    // the two advances.
    loop.advance(0.29);
    EXPECT_EQ(savedMainMap(), (std::vector<std::int64_t>{0, 1}));
    loop.advance(0.02);
    EXPECT_EQ(savedMainMap(), (std::vector<std::int64_t>{5, 6}));

    // The engine reroute is queued, so the queue is drained before the new levels are read.
    bridge->waitForEngineQueue();
    settle();
    levels = speakerLevels();
    EXPECT_EQ(levels.at(0), 0.0f) << "the channel that left the route is silent";
    EXPECT_FLOAT_EQ(levels.at(5), 0.5f) << "the newly routed speaker plays the tone";
    // The speaker that left the route is muted at its output, not merely left without signal.
    EXPECT_EQ(controller->stats().outputMutes.at(0), true);
}

// CUT mirrors onto the speaker interface's own mute elements, and releases them.
TEST_F(BridgeStudioTest, CutMirrorsOntoTheInterfaceMute) {
    startEngine();
    bridge->applyRouting(true);
    // CUT sets the interface's hardware mute and adds its UID to the persisted set of
    // monitor-muted devices.
    bridge->setMuted(true);
    EXPECT_TRUE(controller->stats().muted);
    EXPECT_EQ(AudioSystem::outputHardwareMute(kSpeakers), true);
    EXPECT_EQ(bridge->persistedMonitorMutedUIDs(), std::set<std::string>{AudioSystem::deviceInfo(kSpeakers)->uid});
    bridge->setMuted(false);
    EXPECT_FALSE(controller->stats().muted);
    EXPECT_EQ(AudioSystem::outputHardwareMute(kSpeakers), false);
}

// The start through the bridge: permission (always granted here), the
// switch on the engine queue, the completion on the main thread. The start
// leaves CUT on; the operator's un-CUT lets the tone through at the volume.
TEST_F(BridgeStudioTest, AStartThroughTheBridgeMakesTheToneReachTheRoutedOutput) {
    hardware->io().setInputSignal(kLoopback16, 3, hal::InputSignal::dc(0.5f));
    std::vector<bool> edges;
    bridge->onSwitchingChanged = [&](bool on) { edges.push_back(on); };
    bridge->requestMicAndStart();
    bridge->waitForEngineQueue();
    // Draining the queue runs the start, and runDue then runs its completion on the main loop,
    // closing the switching span.
    loop.runDue();
    ASSERT_EQ(bridge->engineStartError(), std::nullopt);
    EXPECT_EQ(edges, (std::vector<bool>{true, false}));
    EXPECT_TRUE(controller->isRunning());
    EXPECT_EQ(controller->activeSourceID(), kLoopback16);
    EXPECT_EQ(controller->activeSinkID(), kSpeakers);
    EXPECT_TRUE(controller->stats().muted) << "a start leaves CUT on";
    EXPECT_TRUE(bridge->deadStartWatch());
    EXPECT_EQ(bridge->activeCaptureDeviceUID(), AudioSystem::deviceInfo(kLoopback16)->uid);
    settle();
    // The tone is present, but speaker 0 stays silent while CUT is on.
    EXPECT_EQ(speakerLevels().at(0), 0.0f);

    bridge->setMuted(false);
    settle();
    const auto levels = speakerLevels();
    // The expected level is 0.5 scaled by the volume the start requested, and the 0.1% tolerance
    // covers float rounding.
    const float expected = 0.5f * EngineBridge::dbToLinear(bridge->requestedVolumeDB());
    EXPECT_NEAR(levels.at(0), expected, expected * 1e-3f) << "the tone at the volume the start set";
    EXPECT_EQ(levels.at(1), 0.0f) << "the source's other channel is silent";
    EXPECT_EQ(levels.at(5), 0.0f) << "an unrouted speaker is silent";

    // The stop takes the same path as the start: queued work first, then the completion on the
    // loop.
    bridge->stopEngine(false);
    bridge->waitForEngineQueue();
    loop.runDue();
    EXPECT_FALSE(controller->isRunning());
    EXPECT_FALSE(bridge->isSwitching());
}

}  // namespace
}  // namespace zevro
