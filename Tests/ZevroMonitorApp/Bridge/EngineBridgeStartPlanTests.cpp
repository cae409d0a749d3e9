/*
 * Checks the bridge's static planning helpers used before an engine start. These cover the highest
 * input channel a routing snapshot needs, the room and spatial-bed channel lists, the main
 * audio-unit plan and the meter scale. snapshotWith builds a minimal snapshot on two fixed devices
 * and selects its first source and first output. highest runs the requirement calculation against
 * an isolated system audio access. Results are plain values compared directly, except in the plan
 * test, which needs a started bridge for its snapshot and refused-channel list.
 */
#include <gtest/gtest.h>

#include "ZevroMonitorApp/Bridge/BridgeFixture.h"

namespace zevro {
namespace {

using testing_support::BridgeTest;
using testing_support::channels;
using testing_support::cueTarget;
using testing_support::output;
using testing_support::source;

const AudioDeviceInfo kIn{3, "IN", "In", 16, 0};
const AudioDeviceInfo kOut{4, "OUT", "Out", 0, 16};

// Both vectors must be non-empty, because front() picks the first source and the first output as
// the selection.
RoutingSnapshot snapshotWith(std::vector<Source> sources, std::vector<Rovoruv> monitors) {
    RoutingSnapshot s;
    s.config.inputBus.device = kIn;
    s.config.outputBus.device = kOut;
    s.config.inputBus.sources = std::move(sources);
    s.config.outputBus.monitors = std::move(monitors);
    s.config.selectedSourceID = s.config.inputBus.sources.front().id;
    s.config.selectedMonitorID = s.config.outputBus.monitors.front().id;
    // allDevices lists only kIn and kOut; the "gone" case expects its interface to be missing from
    // this list.
    s.allDevices = {kIn, kOut};
    return s;
}

// Returns nullopt when the bridge gives no requirement at all, otherwise its highest channel
// index; the cue case shows -1 for a requirement that needs no input channel.
std::optional<std::int64_t> highest(const RoutingSnapshot& s, bool cues = false) {
    const auto isolated = SystemAudioAccess::isolated();
    const auto r = EngineBridge::intendedSourceRequirementForStart(s, cues, *isolated);
    if (!r) return std::nullopt;
    return r->highestIndex;
}

TEST(EngineBridgeStartRequirement, Cases) {
    // The route alone: a 5.1 source on channels 4-9 played by a 5.1 output.
    EXPECT_EQ(highest(snapshotWith({source("s", "5.1", channels(4, 6))}, {output("m", "5.1", channels(0, 6))})), 9);
    // A stereo output plays only L and R of that source.
    EXPECT_EQ(highest(snapshotWith({source("s", "5.1", channels(4, 6))}, {output("m", "2.0", {0, 1})})), 5);
    // A selected cue output gives none.
    EXPECT_EQ(highest(snapshotWith({source("s", "2.0", {0, 1})}, {cueTarget("c", MonitorRole::cueA, {0, 1})})), -1);
    // An output on an absent interface gives no requirement at all.
    EXPECT_EQ(highest(snapshotWith({source("s", "2.0", {0, 1})}, {output("m", "2.0", {0, 1}, "gone")})), std::nullopt);
    // No selection: none.
    RoutingSnapshot none = snapshotWith({source("s", "2.0", {0, 1})}, {output("m", "2.0", {0, 1})});
    // Clearing only the selected output is enough to remove the requirement.
    none.config.selectedMonitorID.reset();
    EXPECT_EQ(highest(none), std::nullopt);
}

// A stereo main output with the room renderer reads every source speaker;
// a multichannel one ignores the renderers.
TEST(EngineBridgeStartRequirement, TheRoomRendererRaisesItOnAStereoOutputOnly) {
    Rovoruv stereo = output("m", "2.0", {0, 1});
    stereo.renderer = MonitorRenderer::fentoRoom;
    // The source sits on inputs 2 through 13, twelve channels for 7.1.4. The stereo room renderer
    // reads all of them, so the highest is 13 rather than only the L and R inputs 2 and 3.
    EXPECT_EQ(highest(snapshotWith({source("s", "7.1.4", channels(2, 12))}, {stereo})), 13);
    Rovoruv wide = output("m", "5.1", channels(0, 6));
    wide.renderer = MonitorRenderer::fentoRoom;
    // On a 5.1 output the renderer is ignored, and the stereo source's own channels 8 and 9 set
    // the highest.
    EXPECT_EQ(highest(snapshotWith({source("s", "2.0", {8, 9})}, {wide})), 9);
}

// Cue folds count only when cue and talkback are enabled.
TEST(EngineBridgeStartRequirement, CuesCountOnlyWhenEnabled) {
    Source main = source("s", "2.0", {0, 1});
    Source other = source("t", "2.0", {10, 11});
    // Only the second source sends to cue A, so its channels 10 and 11 count only when cues are
    // included: 1 without cues, 11 with them.
    other.cueSends[0] = CueSend{true, 0};
    RoutingSnapshot s = snapshotWith({main, other}, {output("m", "2.0", {0, 1}), cueTarget("c", MonitorRole::cueA, {2, 3})});
    EXPECT_EQ(highest(s, false), 1);
    EXPECT_EQ(highest(s, true), 11);
}

TEST(EngineBridgeStartRequirement, RendererHelpers) {
    // The map {0,1,2} covers only the first three 5.1.2 speakers, yet every later speaker still
    // gets an entry, with source channel -1.
    const auto speakers = EngineBridge::roomSpeakers(SpeakerLayout::layout5_1_2().speakers, {0, 1, 2});
    ASSERT_EQ(speakers.size(), SpeakerLayout::layout5_1_2().speakers.size());
    EXPECT_EQ(speakers[0].sourceChannel, 0);
    EXPECT_EQ(speakers.back().sourceChannel, -1);
    // Azimuth is passed on with its sign flipped, and the last speaker is expected at 45 degrees
    // of elevation.
    EXPECT_FLOAT_EQ(speakers[0].azimuthDeg, static_cast<float>(-SpeakerLayout::layout5_1_2().speakers[0].azimuth));
    EXPECT_FLOAT_EQ(speakers.back().elevationDeg, 45.0f);
    const auto lfe = std::find_if(speakers.begin(), speakers.end(), [](const RoomSpeaker& r) { return r.isLFE; });
    EXPECT_NE(lfe, speakers.end());
    // A stereo source given only one channel has its missing second side padded with -1.
    EXPECT_EQ(EngineBridge::spatialBedChannels(source("s", "2.0", {6})), (std::vector<std::int64_t>{6, -1}));
}

TEST_F(BridgeTest, TheMainPluginPlanAtStartComesFromTheSnapshot) {
    start(testing_support::studioConfig("2.0", "2.0", {0, 1}));
    // Refused channels set on the seams after the start are read back through the plan built from
    // the snapshot.
    seams->refusedChannels = {0, 1};
    const RoutingSnapshot s = bridge->routingSnapshot();
    EXPECT_EQ(bridge->intendedMainAudioUnitPlanForStart(s).refusedChannels, (std::set<std::int64_t>{0, 1}));
    RoutingSnapshot cue = s;
    // Turning the selected output into a cue target yields an empty, default plan.
    cue.config.outputBus.monitors[0].role = MonitorRole::cueA;
    EXPECT_EQ(bridge->intendedMainAudioUnitPlanForStart(cue), MainAudioUnitPlan{});
}

TEST(EngineBridgeMeterScale, DecibelsAndLoudnessChannels) {
    // -100 dB is a floor mapped to exact silence, while -99.9 dB still gives about 1e-5 and +6 dB
    // gives about 1.995.
    EXPECT_EQ(EngineBridge::dbToLinear(-100), 0.0f);
    EXPECT_NEAR(EngineBridge::dbToLinear(-99.9f), 1.0e-5f, 2e-7f);
    EXPECT_EQ(EngineBridge::dbToLinear(0), 1.0f);
    EXPECT_NEAR(EngineBridge::dbToLinear(6), 1.995f, 1e-3f);
    // Index 4 of this 7.1 map is -1, and the LFE is excluded too, so six channels are measured.
    const auto weights = EngineBridge::loudnessChannels({0, 1, 2, 3, -1, 5, 6, 7}, SpeakerLayout::layout7_1());
    std::vector<std::int64_t> measured;
    for (const auto& w : weights) measured.push_back(w.channel);
    EXPECT_EQ(measured, (std::vector<std::int64_t>{0, 1, 2, 5, 6, 7}));  // no LFE, no unmapped speaker
    for (const auto& w : weights) {
        // The measured channel doubles as the speaker index here, which holds because every mapped
        // entry of this map equals its own position.
        const auto& speaker = SpeakerLayout::layout7_1().speakers[static_cast<std::size_t>(w.channel)];
        const double a = std::fabs(speaker.azimuth);
        // Speakers whose absolute azimuth lies between 60 and 120 degrees get a weight of 1.41;
        // the rest get 1.0.
        EXPECT_FLOAT_EQ(w.weight, a >= 60 && a <= 120 ? 1.41f : 1.0f) << speaker.label;
    }
}

}  // namespace
}  // namespace zevro
