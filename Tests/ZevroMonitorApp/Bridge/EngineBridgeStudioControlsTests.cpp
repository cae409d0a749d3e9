/*
 * Drives the operator's level controls through the bridge on the simulated studio and measures the
 * steady levels of the first four speakers. The fixture adds a music source and a near output to
 * the base config and feeds constant DC values into three loopback inputs. It then starts the
 * engine, applies routing and clears CUT, so every test begins with film playing on main. Expected
 * levels are the DC inputs times gain(), the decibel-to-linear factor.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ZevroMonitorApp/Bridge/BridgeStudioFixture.h"

namespace zevro {
namespace {

namespace hal = platform::hal;
using testing_support::kLoopback16;
using testing_support::output;
using testing_support::source;

// Converts decibels to linear amplitude: -6 dB gives about 0.501, so an input of 0.5 at -6 dB is
// heard as about 0.251.
float gain(float db) { return std::pow(10.0f, db / 20.0f); }

// The operator's controls through the bridge, heard on the simulated
// speakers: "film" (inputs 3, 4) and "music" (inputs 5, 6), the outputs
// "main" (speakers 0, 1) and "near" (speakers 2, 3).
class StudioControlsTest : public testing_support::BridgeStudioTest {
protected:
    static constexpr float kFilmL = 0.5f;
    static constexpr float kFilmR = 0.3f;
    // Music's right input 6 is given no signal, so music on a stereo output lights only one
    // speaker.
    static constexpr float kMusicL = 0.25f;

    void shapeConfig(RoutingConfig& config) override {
        config.inputBus.sources.push_back(source("music", "2.0", {5, 6}));
        config.outputBus.monitors.push_back(output("near", "2.0", {2, 3}));
    }

    void SetUp() override {
        BridgeStudioTest::SetUp();
        // Descriptors are refreshed from the enumerated simulated devices before the engine
        // starts.
        model->refreshDescriptors(AudioSystem::enumerate());
        hardware->io().setInputSignal(kLoopback16, 3, hal::InputSignal::dc(kFilmL));
        hardware->io().setInputSignal(kLoopback16, 4, hal::InputSignal::dc(kFilmR));
        hardware->io().setInputSignal(kLoopback16, 5, hal::InputSignal::dc(kMusicL));
        startEngine();
        bridge->applyRouting(true);
        // CUT is cleared here so the routed speakers carry signal in every test.
        bridge->setMuted(false);
    }

    /// The levels of the first four speakers once the engine has followed.
    std::vector<float> heard() {
        // The queue is drained first so the engine has applied the last control change before
        // levels are read.
        bridge->waitForEngineQueue();
        settle();
        auto levels = speakerLevels();
        // Only speakers 0 to 3 belong to the two outputs, so the rest are dropped.
        levels.resize(4);
        return levels;
    }

    static void expectLevels(const std::vector<float>& levels, const std::vector<float>& expected,
                             const std::string& what) {
        ASSERT_EQ(levels.size(), expected.size());
        for (std::size_t c = 0; c < expected.size(); ++c) {
            EXPECT_NEAR(levels[c], expected[c], 1e-4) << what << ", speaker " << c;
        }
    }
};

TEST_F(StudioControlsTest, SelectingASourceAndAnOutputMovesTheToneToTheRoutedSpeakers) {
    expectLevels(heard(), {kFilmL, kFilmR, 0, 0}, "film on main");
    bridge->selectSource("music", true);
    expectLevels(heard(), {kMusicL, 0, 0, 0}, "music on main");
    EXPECT_TRUE(bridge->selectMonitor("near", true));
    expectLevels(heard(), {0, 0, kMusicL, 0}, "music on near");
    EXPECT_FALSE(controller->stats().muted) << "both on the interfaces already in use: no CUT";
}

TEST_F(StudioControlsTest, VolumeDimCutAndMonoFollowTheGainLaw) {
    bridge->setVolumeDB(-6);
    expectLevels(heard(), {kFilmL * gain(-6), kFilmR * gain(-6), 0, 0}, "volume −6 dB");
    bridge->setDimDB(-12);
    bridge->setDimmed(true);
    // Volume and dim add in decibels: -6 plus -12 gives -18, about 0.126 times the input.
    expectLevels(heard(), {kFilmL * gain(-18), kFilmR * gain(-18), 0, 0}, "DIM −12 dB");
    bridge->setDimmed(false);
    bridge->setMuted(true);
    expectLevels(heard(), {0, 0, 0, 0}, "CUT");
    bridge->setMuted(false);
    bridge->setFoldMode(1);
    // Mono folding averages L and R before the volume is applied: (0.5 + 0.3) / 2 × 0.501 ≈ 0.200
    // on both speakers.
    const float mid = (kFilmL + kFilmR) * 0.5f * gain(-6);
    expectLevels(heard(), {mid, mid, 0, 0}, "mono");
    bridge->setFoldMode(0);
    bridge->setMonitorTrim("main", -6);
    // The output trim adds to the -6 dB volume still in force, giving -12 dB.
    expectLevels(heard(), {kFilmL * gain(-12), kFilmR * gain(-12), 0, 0}, "output trim");
}

TEST_F(StudioControlsTest, SoloAndMuteSilenceTheirSpeakers) {
    // A solo in the output domain keeps speaker 1 and silences speaker 0.
    bridge->setSpeakerControls({1}, SoloSelection::Mode::solo, true, SoloDomain::outputs);
    expectLevels(heard(), {0, kFilmR, 0, 0}, "R soloed");
    bridge->clearAllSolo();
    expectLevels(heard(), {kFilmL, kFilmR, 0, 0}, "solo cleared");
    bridge->setOutputMuted(0, true);
    expectLevels(heard(), {0, kFilmR, 0, 0}, "speaker 0 muted");
    bridge->setOutputMuted(0, false);
    // A solo in the source domain acts on the source's inputs. Soloing input 0 mutes the R input,
    // so speaker 1 goes quiet.
    bridge->setSpeakerControls({0}, SoloSelection::Mode::solo, true, SoloDomain::sources);
    expectLevels(heard(), {kFilmL, 0, 0, 0}, "the source's R input muted by the source solo");
    bridge->clearAllMuteAndSolo(*SpeakerLayout::layout("2.0"));
    expectLevels(heard(), {kFilmL, kFilmR, 0, 0}, "everything cleared");
}

}  // namespace
}  // namespace zevro
