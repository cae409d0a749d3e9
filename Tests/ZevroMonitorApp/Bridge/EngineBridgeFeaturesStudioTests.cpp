#include <cmath>

#include "ZevroMonitorApp/Bridge/BridgeStudioFixture.h"
#include "ZevroCore/DSP/RoomRenderer.h"
#include "ZevroMonitorApp/Model/RoomHRTF.h"

namespace zevro {
namespace {

using testing_support::BridgeStudioTest;
using testing_support::kLoopback16;
using testing_support::kSpeakers;
namespace hal = platform::hal;

/// The bridge's tick over the running engine, fed by the simulated studio.
class MeteredStudioTest : public BridgeStudioTest {
protected:
    std::vector<float> pre;
    OutputLevels out;
    std::optional<EngineBridge::LoudnessPair> loudness;

    void SetUp() override {
        BridgeStudioTest::SetUp();
        bridge->onLevelsUpdated = [this](const std::vector<float>& p, const OutputLevels& o,
                                         const MonitorControllerStats&) {
            pre = p;
            out = o;
        };
        bridge->onLoudnessUpdated = [this](const EngineBridge::LoudnessPair& pair) { loudness = pair; };
    }

    /// `seconds` of audio, one tick every 0.05 s, as the timer would.
    void meter(double seconds) {
        for (double t = 0; t < seconds; t += EngineBridge::meterTickSeconds) {
            hardware->io().advance(EngineBridge::meterTickSeconds);
            loop.advance(EngineBridge::meterTickSeconds);
            bridge->tick();
            loop.runDue();
        }
    }
};

// A −6 dBFS 997 Hz tone on the source's left channel: the meters read its
// peak on the input and on the main output's left speaker, and both loudness
// meters read −9.03 LUFS (a 0 dBFS tone in one channel of two reads −3.01).
TEST_F(MeteredStudioTest, TheTickDeliversTheLevelsAndLoudnessOfAKnownTone) {
    hardware->io().setInputSignal(kLoopback16, 3, hal::InputSignal::sine(997, 0.5f));
    startEngine();
    bridge->applyRouting(true);
    bridge->setMuted(false);
    settle();
    meter(3.0);
    ASSERT_GE(pre.size(), 5u);
    EXPECT_NEAR(pre[3], 0.5f, 0.01f);
    EXPECT_EQ(pre[4], 0.0f);
    ASSERT_GE(out.perChannelPeak.size(), 2u);
    EXPECT_NEAR(out.perChannelPeak[0], 0.5f, 0.01f);
    EXPECT_EQ(out.perChannelPeak[1], 0.0f);
    EXPECT_NEAR(out.masterPeak, 0.5f, 0.01f);
    ASSERT_TRUE(loudness.has_value());
    EXPECT_NEAR(loudness->source.integrated, -9.03f, 0.3f);
    EXPECT_NEAR(loudness->monitor.integrated, -9.03f, 0.3f);
    EXPECT_NEAR(loudness->monitor.momentary, -9.03f, 0.3f);

    // Stopped, the output meters go empty and the loudness readings too.
    controller->stop();
    loudness.reset();
    meter(0.2);
    EXPECT_TRUE(out.perChannelPeak.empty());
    ASSERT_TRUE(loudness.has_value());
    EXPECT_EQ(*loudness, EngineBridge::LoudnessPair{});
}

// Saved, changed and recalled: the speakers play what they played when the
// scene was saved, once the operator releases the CUT the recall engaged.
TEST_F(MeteredStudioTest, ASceneRecallRestoresTheRenderedLevels) {
    hardware->io().setInputSignal(kLoopback16, 3, hal::InputSignal::dc(0.5f));
    startEngine();
    bridge->setVolumeDB(-6.0f);
    bridge->applyRouting(true);
    bridge->setMuted(false);
    settle();
    const float saved = speakerLevels().at(0);
    EXPECT_NEAR(saved, 0.5f * std::pow(10.0f, -6.0f / 20.0f), 1e-4f);
    bridge->sceneStore().save(bridge->captureScene("A"));

    model->routingConfig().outputBus.monitors[0].channelMap = {5, 6};
    bridge->commitModelChange();
    bridge->setVolumeDB(-20.0f);
    bridge->waitForEngineQueue();
    settle();
    auto levels = speakerLevels();
    EXPECT_EQ(levels.at(0), 0.0f);
    EXPECT_NEAR(levels.at(5), 0.05f, 1e-4f);

    ASSERT_EQ(bridge->recallABScene("A").kind, EngineBridge::ABRecallKind::recalled);
    bridge->waitForEngineQueue();
    EXPECT_TRUE(controller->stats().muted) << "the recall leaves CUT engaged";
    bridge->setMuted(false);
    settle();
    levels = speakerLevels();
    EXPECT_FLOAT_EQ(levels.at(0), saved);
    EXPECT_EQ(levels.at(5), 0.0f);
}

/// Left/right balance in dB of what the controller's room renderer makes of
/// a tone on source channel 3, after a second of settling.
double roomBalanceDB(RoomRenderer& room) {
    constexpr int frames = 512;
    std::vector<std::vector<float>> planes(16, std::vector<float>(frames, 0.0f));
    std::vector<const float*> planar;
    for (const auto& plane : planes) planar.push_back(plane.data());
    std::vector<float> left(frames), right(frames);
    double sumL = 0, sumR = 0;
    std::int64_t t = 0;
    for (int block = 0; block < 190; ++block) {
        for (int i = 0; i < frames; ++i, ++t) planes[3][i] = 0.25f * std::sin(2 * M_PI * 500 * double(t) / 48000);
        EXPECT_TRUE(room.render(planar.data(), 16, frames, left.data(), right.data()));
        if (block < 94) continue;
        for (int i = 0; i < frames; ++i) {
            sumL += double(left[i]) * left[i];
            sumR += double(right[i]) * right[i];
        }
    }
    EXPECT_GT(sumL, 0.0);
    EXPECT_GT(sumR, 0.0);
    return 10 * std::log10(sumL / sumR);
}

// The virtual room on the main output, configured by the bridge on the real
// controller: turning the head (here the manual direction) changes what each
// ear hears of a source on the left, and reaches the renderer as new
// parameters, without a new configuration.
TEST_F(MeteredStudioTest, TheVirtualRoomRendersATurnedHeadDifferently) {
    if (!RoomHRTF::resolve("")) GTEST_SKIP() << "the bundled HRTF file is not among this build's resources";
    model->routingConfig().outputBus.monitors[0].renderer = MonitorRenderer::fentoRoom;
    bridge->applyRouting(true);
    ASSERT_EQ(bridge->roomUnavailableMessage(), std::nullopt);
    const auto configured = controller->roomSnapshot();
    ASSERT_TRUE(configured.enabled && configured.status.configured);
    EXPECT_EQ(configured.lSlot, 0);
    EXPECT_EQ(configured.rSlot, 1);
    const double centred = roomBalanceDB(controller->roomRenderer());
    EXPECT_GT(centred, 1.0) << "a source on the left is louder in the left ear";

    RoomSettings turned = model->routingConfig().outputBus.monitors[0].room;
    turned.manualYawDeg = 90;
    bridge->setMonitorRoom("main", turned);
    bridge->waitForEngineQueue();
    EXPECT_EQ(controller->roomRenderer().params().headYawDeg, 90.0f);
    EXPECT_EQ(controller->roomSnapshot().lSlot, 0) << "still the same configuration";
    const double now = roomBalanceDB(controller->roomRenderer());
    EXPECT_GT(std::fabs(now - centred), 1.0) << "left/right balance " << centred << " dB, turned " << now << " dB";
}

}  // namespace
}  // namespace zevro
