#include <cmath>

#include "ZevroMonitorApp/Bridge/BridgeStudioFixture.h"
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

    /// RMS of each speaker channel over the last `seconds` of half a second.
    std::vector<double> speakerRMS() {
        hardware->io().recordOutput(kSpeakers, 24000);
        hardware->io().advance(0.5);
        controller->renderEngine().avEngine()->waitForCompletions();
        std::vector<double> rms;
        for (const auto& channel : hardware->io().recordedOutput(kSpeakers)) {
            double sum = 0;
            for (std::size_t i = 12000; i < channel.size(); ++i) sum += double(channel[i]) * channel[i];
            rms.push_back(std::sqrt(sum / double(channel.size() - 12000)));
        }
        return rms;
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
    bridge->sceneSetVolumeDB(-6.0f);
    bridge->applyRouting(true);
    bridge->setMuted(false);
    settle();
    const float saved = speakerLevels().at(0);
    EXPECT_NEAR(saved, 0.5f * std::pow(10.0f, -6.0f / 20.0f), 1e-4f);
    bridge->sceneStore().save(bridge->captureScene("A"));

    model->routingConfig().outputBus.monitors[0].channelMap = {5, 6};
    bridge->commitModelChange();
    bridge->sceneSetVolumeDB(-20.0f);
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

// The virtual room on the main output: turning the head changes what each
// ear hears of a source on the left.
TEST_F(MeteredStudioTest, TheVirtualRoomRendersATurnedHeadDifferently) {
    if (!RoomHRTF::resolve("")) GTEST_SKIP() << "the bundled HRTF file is not among this build's resources";
    hardware->io().setInputSignal(kLoopback16, 3, hal::InputSignal::sine(500, 0.25f));
    model->routingConfig().outputBus.monitors[0].renderer = MonitorRenderer::fentoRoom;
    startEngine();
    bridge->applyRouting(true);
    bridge->setMuted(false);
    ASSERT_EQ(bridge->roomUnavailableMessage(), std::nullopt);
    settle();
    const auto centred = speakerRMS();
    ASSERT_GT(centred.at(0), 1e-3);
    ASSERT_GT(centred.at(1), 1e-3);

    RoomSettings turned = model->routingConfig().outputBus.monitors[0].room;
    turned.manualYawDeg = 90;
    bridge->setMonitorRoom("main", turned);
    bridge->waitForEngineQueue();
    ASSERT_TRUE(bridge->lastRoomParams().has_value());
    EXPECT_EQ(bridge->lastRoomParams()->headYawDeg, 90.0f);
    settle();
    speakerRMS();  // let the renderer's change settle
    const auto after = speakerRMS();
    const double before = 20 * std::log10(centred[0] / centred[1]);
    const double now = 20 * std::log10(after[0] / after[1]);
    EXPECT_GT(std::fabs(now - before), 1.0) << "left/right balance " << before << " dB, turned " << now << " dB";
}

}  // namespace
}  // namespace zevro
