/*
 * Drives a MonitorController on the default simulated studio to check its statistics, the clamping
 * and padding its setters apply, an audible end-to-end path and scene snapshots. Each test builds
 * its own ControllerRig, so hardware, virtual clock and main queue start clean. Audio only moves
 * when a test advances the simulated IO and then waits for the engine's completions; readings
 * taken without that reflect settings only.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ControllerTestSupport.h"
#include "Platform/Foundation/SystemLog.h"
#include "ZevroCore/Devices/AudioSystem.h"

using namespace zevro;
using namespace zevro::testing_support;

namespace {

// Linear gain for a decibel value, e.g. −6 dB gives about 0.501.
float dbToGain(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

// The refusal message, or an empty string when setRoute accepts the route.
std::string routeError(MonitorController& c, const std::vector<std::int64_t>& route) {
    try {
        c.setRoute(route);
    } catch (const MonitorControllerError& error) {
        return error.what();
    }
    return "";
}

/// Samples of `channel` from `from` on, as recorded.
float sampleAt(const std::vector<std::vector<float>>& recorded, std::size_t channel, std::size_t frame) {
    // at() throws on a channel or frame outside the recording instead of reading past it.
    return recorded.at(channel).at(frame);
}

}  // namespace

TEST(MonitorControllerStats, BeforeTheFirstStartAndAfterAStereoStart) {
    ControllerRig rig;
    auto s = rig.controller->stats();
    EXPECT_FALSE(s.isRunning);
    EXPECT_FALSE(s.muted);
    EXPECT_FALSE(s.dimmed);
    EXPECT_EQ(s.volumeDB, 0.0f);
    EXPECT_EQ(s.sourceName, "");
    EXPECT_EQ(s.sinkName, "");
    // Before any start the controller reports 64 channels and an identity route 0…63.
    EXPECT_EQ(s.negotiatedChannels, 64);
    EXPECT_EQ(s.sampleRate, 0.0);
    EXPECT_EQ(s.callbacks + s.frames + s.nonZeroCallbacks, 0u);
    EXPECT_EQ(s.capturePeak, 0.0f);
    EXPECT_EQ(s.captureRMS, 0.0f);
    EXPECT_EQ(s.ringWrites + s.ringReads + s.ringOverruns + s.ringUnderruns, 0u);
    ASSERT_EQ(s.route.size(), 64u);
    for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(s.route[i], static_cast<std::int64_t>(i));
    EXPECT_EQ(s.effectiveGainChannel0, 1.0f);
    EXPECT_EQ(s.renderFramesWrittenToSink + s.renderNonZeroFrames + s.renderUnderruns, 0u);
    EXPECT_TRUE(s.outputPeaks.empty());
    EXPECT_TRUE(s.outputRMSs.empty());
    EXPECT_EQ(s.outputMutes.size(), 64u);
    EXPECT_EQ(s.outputSolos.size(), 64u);
    EXPECT_EQ(s.phaseInverts.size(), 64u);
    EXPECT_FALSE(s.monoEnabled);
    EXPECT_FALSE(s.soloActive);
    EXPECT_FALSE(s.talkbackEnabled);
    EXPECT_EQ(s.talkbackLevelDB, -12.0f);
    EXPECT_FALSE(s.talkbackAvailable);
    EXPECT_EQ(s.talkbackDeviceName, "");

    // A 0.5 DC level on source channel 0 only; half a second of device time then runs and
    // waitForCompletions lets the render side finish before stats are read.
    rig.io().setInputSignal(kLoopback16In, 0, hal::InputSignal::dc(0.5f));
    rig.controller->start(ControllerRig::stereo());
    rig.io().advance(0.5);
    rig.controller->renderEngine().avEngine()->waitForCompletions();
    s = rig.controller->stats();
    EXPECT_TRUE(s.isRunning);
    EXPECT_EQ(s.sourceName, "FENTO 16");
    EXPECT_EQ(s.sinkName, "FENTO 2");
    EXPECT_EQ(s.negotiatedChannels, 2);
    EXPECT_EQ(s.sampleRate, 48000.0);
    EXPECT_EQ(s.route, (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(s.outputMutes.size(), 2u);
    EXPECT_EQ(s.outputSolos.size(), 2u);
    EXPECT_EQ(s.phaseInverts.size(), 2u);
    EXPECT_EQ(s.outputPeaks.size(), 2u);
    EXPECT_EQ(s.outputRMSs.size(), 2u);
    EXPECT_GT(s.callbacks, 0u);
    EXPECT_GT(s.frames, 0u);
    EXPECT_GT(s.nonZeroCallbacks, 0u);
    EXPECT_LE(s.nonZeroCallbacks, s.callbacks);
    EXPECT_EQ(s.capturePeak, 0.5f);
    EXPECT_GT(s.captureRMS, 0.0f);
    EXPECT_LT(s.captureRMS, s.capturePeak) << "fifteen of the sixteen captured channels are silent";
    EXPECT_GT(s.ringWrites, 0u);
    EXPECT_GT(s.ringReads, 0u);
    EXPECT_GT(s.renderFramesWrittenToSink, 0u);
    EXPECT_GT(s.renderNonZeroFrames, 0u);
    // The DC level passes at unity gain, so the output peak equals the captured one.
    EXPECT_EQ(s.outputPeak, 0.5f);
    EXPECT_GT(s.outputRMS, 0.0f);
    EXPECT_LE(s.outputRMS, s.outputPeak);
    EXPECT_FALSE(s.muted) << "a safe sink starts without CUT";
    EXPECT_EQ(s.effectiveGainChannel0, 1.0f);

    rig.controller->stop();
    // Stopping keeps the last sink name and route and never lowers the callback count.
    const auto stopped = rig.controller->stats();
    EXPECT_FALSE(stopped.isRunning);
    EXPECT_EQ(stopped.sinkName, "FENTO 2");
    EXPECT_EQ(stopped.route, s.route);
    EXPECT_GE(stopped.callbacks, s.callbacks);
}

TEST(MonitorControllerControls, GainLawValuesAndTheirReadings) {
    ControllerRig rig;
    auto& c = *rig.controller;
    // Volume reports the −96 dB asked for while the effective gain bottoms out at −72 dB; +6 dB is
    // capped at unity.
    c.setVolumeDB(-96.0f);
    EXPECT_EQ(c.stats().volumeDB, -96.0f);
    EXPECT_FLOAT_EQ(c.stats().effectiveGainChannel0, dbToGain(-72.0));
    c.setVolumeDB(6.0f);
    EXPECT_EQ(c.stats().effectiveGainChannel0, 1.0f);
    // Dim of −80 dB yields −60 dB effective with volume at unity, and a talkback level of +3 dB
    // reads back as 0 dB.
    c.setDimDB(-80.0f);
    c.setDimmed(true);
    EXPECT_TRUE(c.stats().dimmed);
    EXPECT_FLOAT_EQ(c.stats().effectiveGainChannel0, dbToGain(-60.0));
    c.setDimmed(false);
    c.setTalkbackLevelDB(3.0f);
    EXPECT_EQ(c.stats().talkbackLevelDB, 0.0f);
    // Cue outputs 0 and 2 start muted.
    EXPECT_TRUE(c.cueMutedSnapshot(0));
    EXPECT_TRUE(c.cueMutedSnapshot(2));
    // Channels 64 and −1 lie outside 0…63 and are ignored: no mute is set and solo stays inactive.
    c.setOutputMuted(64, true);
    c.setOutputSoloed(-1, true);
    EXPECT_FALSE(c.stats().soloActive);
    const auto mutes = c.stats().outputMutes;
    EXPECT_EQ(std::count(mutes.begin(), mutes.end(), true), 0);
    // Outputs 0 and 1 stay in domain 0 while output 2 moves to domain 2 before it is soloed.
    c.setGainDomains({0, 0, 2});
    c.setOutputSoloed(2, true);
    EXPECT_TRUE(c.stats().soloActive);  // a cue domain's solo counts
    // A mode-1 fold pair on two distinct channels reads as mono; the same mode on one channel
    // twice does not.
    c.setStereoFoldPairs({{1, 0, 1}});
    EXPECT_TRUE(c.stats().monoEnabled);
    c.setStereoFoldPairs({{1, 0, 0}});
    EXPECT_FALSE(c.stats().monoEnabled);
}

TEST(MonitorControllerControls, RoutingTables) {
    ControllerRig rig;
    auto& c = *rig.controller;
    // Before a start, empty and 65-entry routes are refused with this message.
    EXPECT_EQ(routeError(c, {}), "MonitorController: route length 0 does not match output channel count 64");
    EXPECT_EQ(routeError(c, std::vector<std::int64_t>(65, 0)),
              "MonitorController: route length 65 does not match output channel count 64");
    EXPECT_EQ(c.stats().route[0], 0);
    // A two-entry route is accepted and overwrites only outputs 0 and 1; the rest keep their
    // identity entries.
    c.setRoute({2, 3});
    const auto route = c.stats().route;
    EXPECT_EQ(route[0], 2);
    EXPECT_EQ(route[1], 3);
    EXPECT_EQ(route[2], 2);
    EXPECT_EQ(route[63], 63);

    // Coefficient lists are cut to 64 (100 → 64) or zero-padded (one value → 0.5 then zeros), as
    // the checks below expect.
    std::vector<MonitorController::MixSlot> slots(40, MonitorController::MixSlot{1, {0.5f}});
    slots[0] = {-1, {1.0f}};
    slots[1] = {3, std::vector<float>(100, 0.25f)};
    c.setMixSlots(slots);
    const auto snapshot = c.mixSlotsSnapshot();
    ASSERT_EQ(snapshot.size(), 31u);  // 32 kept, the negative one left out
    EXPECT_EQ(snapshot[0].outCh, 3);
    EXPECT_EQ(snapshot[0].coeff, std::vector<float>(64, 0.25f));
    EXPECT_EQ(snapshot[1].coeff[0], 0.5f);
    EXPECT_EQ(snapshot[1].coeff[1], 0.0f);

    // Talkback masks longer than 64 are cut and shorter ones padded with false; input mutes are
    // padded to 64 the same way.
    c.setTalkbackTargetMask(std::vector<bool>(70, true));
    EXPECT_EQ(c.talkbackTargetMaskSnapshot(), std::vector<bool>(64, true));
    c.setTalkbackTargetMask({true, false});
    auto mask = c.talkbackTargetMaskSnapshot();
    EXPECT_TRUE(mask[0]);
    EXPECT_EQ(std::count(mask.begin(), mask.end(), true), 1);
    c.setInputChannelMutes({false, true});
    EXPECT_TRUE(c.inputChannelMutesSnapshot()[1]);
    EXPECT_EQ(c.inputChannelMutesSnapshot().size(), 64u);
    EXPECT_TRUE(c.captureLevelsAndReset().empty());  // not running
}

// Scripted on the manual clock: a tone on a source channel is heard on the
// routed speaker; DIM, CUT and volume change its level as the gain law says;
// stop leaves the devices as they were.
TEST(MonitorControllerEndToEnd, AToneThroughTheStudio) {
    ControllerRig rig;
    auto& c = *rig.controller;
    // Read before the start so the final check can show the speakers' rate is put back.
    const double rateBefore = *AudioSystem::getScalar<double>(hal::selector::kNominalSampleRate, hal::scope::kGlobal, kSpeakers);
    rig.io().setInputSignal(kLoopback16In, 3, hal::InputSignal::dc(0.5f));
    c.start(ControllerRig::speakers());
    // Only output 5 gets a source, so output 4 beside it must stay silent.
    c.setRoute({-1, -1, -1, -1, -1, 3});  // speaker 5 plays source channel 3
    // Clears CUT so the tone reaches the speakers whatever state the start left.
    c.setMuted(false);

    // Applies a change, records 24000 frames (0.5 s at 48 kHz) while running half a second, and
    // samples frame 23000 of outputs 5 and 4, late in the recording.
    const auto level = [&](auto&& change) {
        change();
        rig.io().recordOutput(kSpeakers, 24000);
        rig.io().advance(0.5);
        c.renderEngine().avEngine()->waitForCompletions();
        const auto out = rig.io().recordedOutput(kSpeakers);
        return std::pair{sampleAt(out, 5, 23000), sampleAt(out, 4, 23000)};
    };
    auto [speaker, neighbour] = level([] {});
    EXPECT_FLOAT_EQ(speaker, 0.5f);
    EXPECT_EQ(neighbour, 0.0f);
    std::tie(speaker, neighbour) = level([&] { c.setVolumeDB(-6.0f); });
    EXPECT_FLOAT_EQ(speaker, 0.5f * dbToGain(-6.0));
    // Dim adds the default −20 dB to the −6 dB volume: 0.5 × 10^(−26/20) ≈ 0.025.
    std::tie(speaker, neighbour) = level([&] { c.setDimmed(true); });
    EXPECT_FLOAT_EQ(speaker, 0.5f * dbToGain(-26.0));
    std::tie(speaker, neighbour) = level([&] { c.setMuted(true); });
    EXPECT_EQ(speaker, 0.0f);
    // Capture levels still read 0.5 on source channel 3 with CUT on.
    const auto levels = c.captureLevelsAndReset();
    ASSERT_EQ(levels.size(), 64u);
    EXPECT_EQ(levels[3], 0.5f);

    c.stop();
    EXPECT_FALSE(rig.io().isRunning(kSpeakers));
    EXPECT_FALSE(rig.io().isRunning(kLoopback16In));
    EXPECT_EQ(AudioSystem::getScalar<double>(hal::selector::kNominalSampleRate, hal::scope::kGlobal, kSpeakers), rateBefore);
}

TEST(MonitorControllerScene, SnapshotAndApply) {
    ControllerRig rig;
    auto& c = *rig.controller;
    SceneParams initial;
    // A fresh controller's scene: identity route, all 64 mutes, solos and inverts off, other
    // fields at their defaults.
    initial.outputMutes = initial.outputSolos = initial.phaseInverts = std::vector<bool>(64, false);
    for (std::int64_t i = 0; i < 64; ++i) initial.route.push_back(i);
    EXPECT_EQ(c.sceneSnapshot(), initial);

    c.setStereoFoldPairs({{2, 4, 5}, {3, 6, 7}});  // a cue fold in pair 0, another in pair 1
    SceneParams scene;
    scene.volumeDB = -96.0f;
    scene.dimmed = true;
    scene.monoEnabled = true;
    scene.outputMutes = {false, true};
    // Lists of the wrong length are fitted to 64: two mutes padded, seventy solos cut, one invert
    // padded, and the two-entry route leaves output 2 at identity.
    scene.outputSolos = std::vector<bool>(70, true);
    scene.phaseInverts = {true};
    scene.route = {5, 4};
    scene.talkbackEnabled = true;
    // Talkback +3 dB is clamped to 0 dB, as with the direct setter.
    scene.talkbackLevelDB = 3.0f;
    c.applyScene(scene);
    const auto applied = c.sceneSnapshot();
    EXPECT_EQ(applied.volumeDB, -96.0f);
    EXPECT_FLOAT_EQ(c.stats().effectiveGainChannel0, -dbToGain(-92.0));  // −72 dB, DIM −20 dB, inverted
    EXPECT_TRUE(applied.dimmed);
    EXPECT_TRUE(applied.monoEnabled);
    EXPECT_TRUE(applied.outputMutes[1]);
    EXPECT_FALSE(applied.outputMutes[2]);
    EXPECT_EQ(applied.outputSolos, std::vector<bool>(64, true));
    EXPECT_TRUE(applied.phaseInverts[0]);
    EXPECT_FALSE(applied.phaseInverts[1]);
    EXPECT_EQ(applied.route[0], 5);
    EXPECT_EQ(applied.route[2], 2);
    EXPECT_TRUE(applied.talkbackEnabled);
    EXPECT_EQ(applied.talkbackLevelDB, 0.0f);
    // Applying monoEnabled rewrites fold pair 0 to mode 1 on channels 0 and 1.
    std::array<std::uint8_t, 20> modes{};
    std::array<std::int64_t, 20> lefts{}, rights{};
    c.gain().copyStereoFoldPairs(modes.data(), lefts.data(), rights.data(), 20);
    EXPECT_EQ(modes[0], 1);
    EXPECT_EQ(lefts[0], 0);
    EXPECT_EQ(rights[0], 1);
    EXPECT_EQ(modes[1], 3);  // pairs past 0 survive

    // The empty route is refused and logged, while the empty solo list resets every solo to false.
    scene.route = {};
    scene.outputMutes = scene.outputSolos = scene.phaseInverts = {};
    scene.talkbackEnabled = false;
    // Captures system log lines from here on so the refused route's message can be found.
    platform::ScopedSystemLogCapture log;
    c.applyScene(scene);
    const auto cleared = c.sceneSnapshot();
    EXPECT_EQ(cleared.route[0], 5);  // refused: the old route stays
    EXPECT_EQ(cleared.outputSolos, std::vector<bool>(64, false));
    EXPECT_FALSE(cleared.talkbackEnabled);
    const auto lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "[MonitorController] applyScene: setRoute rejected: MonitorController: route length 0 does not "
                        "match output channel count 64"),
              lines.end());
}
