#include <gtest/gtest.h>

#include "ZevroMonitorApp/Bridge/BridgeStudioFixture.h"

namespace zevro {
namespace {

using testing_support::BridgeStudioTest;
using testing_support::kLoopback16;
using testing_support::kSpeakers;
namespace hal = platform::hal;

TEST_F(BridgeStudioTest, ARoutingEditReachesTheSpeakersAndTheFile) {
    hardware->io().setInputSignal(kLoopback16, 3, hal::InputSignal::dc(0.5f));
    startEngine();
    bridge->applyRouting(true);
    bridge->setMuted(false);
    settle();
    auto levels = speakerLevels();
    EXPECT_FLOAT_EQ(levels.at(0), 0.5f);
    EXPECT_EQ(levels.at(5), 0.0f);

    model->routingConfig().outputBus.monitors[0].channelMap = {5, 6};
    bridge->commitModelChange();
    // The file follows 0.3 s after the edit, in virtual time.
    EXPECT_EQ(savedMainMap(), (std::vector<std::int64_t>{0, 1}));
    loop.advance(0.29);
    EXPECT_EQ(savedMainMap(), (std::vector<std::int64_t>{0, 1}));
    loop.advance(0.02);
    EXPECT_EQ(savedMainMap(), (std::vector<std::int64_t>{5, 6}));

    bridge->waitForEngineQueue();
    settle();
    levels = speakerLevels();
    EXPECT_EQ(levels.at(0), 0.0f) << "the channel that left the route is silent";
    EXPECT_FLOAT_EQ(levels.at(5), 0.5f) << "the newly routed speaker plays the tone";
    EXPECT_EQ(controller->stats().outputMutes.at(0), true);
}

// CUT mirrors onto the speaker interface's own mute elements, and releases them.
TEST_F(BridgeStudioTest, CutMirrorsOntoTheInterfaceMute) {
    startEngine();
    bridge->applyRouting(true);
    bridge->setMuted(true);
    EXPECT_TRUE(controller->stats().muted);
    EXPECT_EQ(AudioSystem::outputHardwareMute(kSpeakers), true);
    EXPECT_EQ(bridge->persistedMonitorMutedUIDs(), std::set<std::string>{AudioSystem::deviceInfo(kSpeakers)->uid});
    bridge->setMuted(false);
    EXPECT_FALSE(controller->stats().muted);
    EXPECT_EQ(AudioSystem::outputHardwareMute(kSpeakers), false);
}

}  // namespace
}  // namespace zevro
