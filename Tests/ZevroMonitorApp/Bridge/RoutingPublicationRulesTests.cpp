/*
 * Tests the routing publication rules against table rows and through whole passes. Each row builds
 * a MainChannel or CueChannel input and compares what mainChannel, mainSubChannel or cueChannel
 * return with an expected ChannelState of muted, soloed, polarity and linear trim. foldPairs is
 * checked as a fixed 20-entry table, both directly and for overflow. The two BridgeTest cases
 * start a bridge from a config and run a pass. They then read the engine's published channels,
 * fold pairs, talkback mask and bass management, so the rules are seen as the engine receives
 * them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ZevroMonitorApp/Bridge/BridgeFixture.h"
#include "ZevroMonitorApp/Bridge/RoutingPublicationRules.h"

// The rows name only the inputs that matter; the others keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zevro {
namespace {

namespace rules = RoutingPublicationRules;
using rules::ChannelState;
using testing_support::BridgeTest;
using testing_support::channels;
using testing_support::cueTarget;
using testing_support::output;
using testing_support::studioConfig;

// Converts decibels to linear amplitude as 10^(d/20), so expected trims can be written in dB:
// dB(0) is 1.0 and dB(-6) is about 0.501.
float dB(float d) { return std::pow(10.0f, d / 20.0f); }
// Non-finite trims are fed in to check that the rules clamp them rather than pass them on.
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Expected states read {muted, soloed, polarity, trim}, and polarity is always nullopt on main
// channels. A user mute keeps the trim while a source mute zeroes it and drops the solo. Trims
// add: -3 - 2 - 1 - 4 = -10 dB. A sum of +16 dB is capped at 1.0. NaN counts as 0 and -inf as -96,
// giving dB(-96). A sum of -10 - 90 = -100 dB gives 0.0.
TEST(RoutingGainLaw, MainChannelRows) {
    struct Row {
        const char* name;
        rules::MainChannel in;
        ChannelState expected;
    };
    const std::vector<Row> rows = {
        {"live, plain", {.live = true}, {false, false, std::nullopt, 1.0f}},
        {"not live", {.live = false}, {true, false, std::nullopt, 0.0f}},
        {"user mute keeps the trim", {.live = true, .flags = {.userMuted = true}}, {true, false, std::nullopt, 1.0f}},
        {"room solo", {.live = true, .flags = {.roomSoloed = true}}, {false, true, std::nullopt, 1.0f}},
        {"source muted: no solo, no level", {.live = true, .flags = {.userSoloed = true}, .sourceMuted = true},
         {true, false, std::nullopt, 0.0f}},
        {"owner muted", {.live = true, .ownerMuted = true}, {true, false, std::nullopt, 1.0f}},
        {"trims add", {.live = true, .monitorChannelTrimDB = -3, .sourceChannelTrimDB = -2, .sourceTrimDB = -1, .ownerTrimDB = -4},
         {false, false, std::nullopt, dB(-10)}},
        {"downmix ignores the source's channel trim",
         {.live = true, .monitorChannelTrimDB = -3, .sourceChannelTrimDB = -20, .ownerDownmix = true},
         {false, false, std::nullopt, dB(-3)}},
        {"never above 0 dB", {.live = true, .monitorChannelTrimDB = 6, .sourceTrimDB = 10}, {false, false, std::nullopt, 1.0f}},
        {"clamped trims: NaN is 0, -inf is -96", {.live = true, .sourceTrimDB = nan, .ownerTrimDB = -inf},
         {false, false, std::nullopt, dB(-96)}},
        {"-100 dB or lower is silence", {.live = true, .monitorChannelTrimDB = -10, .sourceTrimDB = -90},
         {false, false, std::nullopt, 0.0f}},
        {"a soloed sub flag does nothing on a main channel", {.live = true, .soloedSub = true},
         {false, false, std::nullopt, 1.0f}},
    };
    // The row name is streamed into the failure so a broken row names itself.
    for (const Row& row : rows) EXPECT_EQ(rules::mainChannel(row.in), row.expected) << row.name;
}

// On a sub channel the soloedSub flag sets soloed. The monitor and source channel trims apply only
// when sharedSub is set, so the dedicated row keeps 1.0 and the shared row gets dB(-6). Source and
// owner trims always add: -2 - 4 = -6 dB.
TEST(RoutingGainLaw, MainSubChannelRows) {
    struct Row {
        const char* name;
        rules::MainChannel in;
        ChannelState expected;
    };
    const std::vector<Row> rows = {
        {"a soloed sub is soloed", {.live = true, .soloedSub = true}, {false, true, std::nullopt, 1.0f}},
        {"a dedicated sub ignores speaker trims", {.live = true, .monitorChannelTrimDB = -6, .sourceChannelTrimDB = -6},
         {false, false, std::nullopt, 1.0f}},
        {"a shared sub keeps its speaker trim",
         {.live = true, .monitorChannelTrimDB = -6, .sourceChannelTrimDB = -6, .sharedSub = true},
         {false, false, std::nullopt, dB(-6)}},
        {"source and owner trims apply", {.live = true, .sourceTrimDB = -2, .ownerTrimDB = -4}, {false, false, std::nullopt, dB(-6)}},
        {"source muted", {.live = true, .sourceMuted = true, .soloedSub = true}, {true, false, std::nullopt, 0.0f}},
    };
    for (const Row& row : rows) EXPECT_EQ(rules::mainSubChannel(row.in), row.expected) << row.name;
}

// Cue rows clamp the channel trim to the range -24 to +12 dB before adding the cue output trim. So
// +20 becomes +12, and +12 - 20 gives dB(-8), while -40 becomes -24. Polarity is a plain bool
// taken from phaseInverted. A non-finite trim gives a 0 trim without setting muted. A channel that
// is not live is muted and not soloed even when the user solo flag is set.
TEST(RoutingGainLaw, CueChannelRows) {
    struct Row {
        const char* name;
        rules::CueChannel in;
        ChannelState expected;
    };
    const std::vector<Row> rows = {
        {"plain", {.live = true}, {false, false, false, 1.0f}},
        {"+20 dB channel trim is +12, then limited to 0", {.live = true, .channelTrimDB = 20.0f, .cueTrimDB = -20},
         {false, false, false, dB(-8)}},
        {"-40 dB channel trim is -24", {.live = true, .channelTrimDB = -40.0f}, {false, false, false, dB(-24)}},
        {"a channel trim that is not finite gives 0", {.live = true, .channelTrimDB = nan}, {false, false, false, 0.0f}},
        {"an output trim that is not finite gives 0", {.live = true, .cueTrimDB = -inf}, {false, false, false, 0.0f}},
        {"cue output muted", {.live = true, .cueMuted = true}, {true, false, false, 0.0f}},
        {"polarity follows the cue output", {.live = true, .phaseInverted = true}, {false, false, true, 1.0f}},
        {"room solo", {.live = true, .flags = {.roomSoloed = true}}, {false, true, false, 1.0f}},
        {"not live", {.live = false, .flags = {.userSoloed = true}}, {true, false, false, 0.0f}},
    };
    for (const Row& row : rows) EXPECT_EQ(rules::cueChannel(row.in), row.expected) << row.name;
}

// The fold-pair table for three outputs: entry 0 the main output's L/R,
// entries 1-4 the first pair of each cue bus, overflow from entry 5.
TEST(RoutingFoldPairs, Table) {
    using Pair = GainStage::FoldPair;
    // Any entry a case does not list must equal this unused pair. Each pair reads {fold mode, left
    // channel, right channel}.
    const Pair unused{0, 0, 1};
    // Each cue output carries its own cueFoldMode, and that value becomes the first field of its
    // pair: 1 for cueA, 2 for cueB, 3 for cueA2.
    Rovoruv cueA = cueTarget("a1", MonitorRole::cueA, {2, 3});
    cueA.cueFoldMode = 1;
    Rovoruv cueA2 = cueTarget("a2", MonitorRole::cueA, {6, 7});
    cueA2.cueFoldMode = 3;
    Rovoruv cueB = cueTarget("b1", MonitorRole::cueB, {4, 5});
    cueB.cueFoldMode = 2;
    // The second field is the cue bus index. The first pair on bus 0 ("a1") lands in entry 1 and
    // bus 1 ("b1") in entry 2. A second pair on bus 0 ("a2") goes to overflow entry 5. "nobody"
    // has no cue output and "a1" on bus 5 lies outside the four buses, so neither appears in the
    // expected entries.
    const std::vector<RoutingEngine::CuePair> pairs = {{"a1", 0, 2, 3, {}}, {"b1", 1, 4, 5, {}}, {"a2", 0, 6, 7, {}},
                                                        {"nobody", 2, 8, 9, {}}, {"a1", 5, 10, 11, {}}};
    struct Case {
        const char* name;
        Rovoruv primary;
        std::vector<Rovoruv> cues;
        std::vector<std::pair<std::size_t, Pair>> entries;
    };
    // The main output's entry 0 takes the first two channels of its map (20 and 21 for 7.1.4) with
    // the fold mode passed in as 2. An unknown layout is treated as stereo, keeping the order 9,
    // 8. An empty map for 5.1 leaves entry 0 unused.
    const std::vector<Case> cases = {
        {"7.1.4", output("m", "7.1.4", {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}), {},
         {{0, Pair{2, 20, 21}}}},
        {"stereo with cues", output("m", "2.0", {0, 1}), {cueA, cueB, cueA2},
         {{0, Pair{2, 0, 1}}, {1, Pair{1, 2, 3}}, {2, Pair{2, 4, 5}}, {5, Pair{3, 6, 7}}}},
        {"unknown layout reads as stereo", output("m", "odd", {9, 8}), {}, {{0, Pair{2, 9, 8}}}},
        {"L beyond the map", output("m", "5.1", {}), {}, {}},
    };
    for (const Case& c : cases) {
        // The cue pair list is passed only when a case has cue outputs, so main-only cases see an
        // empty list.
        const auto table = rules::foldPairs(c.primary, 2, c.cues.empty() ? std::vector<RoutingEngine::CuePair>{} : pairs, c.cues);
        // The table size is fixed at 20 whatever the number of outputs.
        ASSERT_EQ(table.size(), 20u) << c.name;
        for (std::size_t i = 0; i < table.size(); ++i) {
            const auto expected = std::find_if(c.entries.begin(), c.entries.end(), [&](const auto& e) { return e.first == i; });
            EXPECT_EQ(table[i], expected == c.entries.end() ? unused : expected->second) << c.name << " entry " << i;
        }
    }
    // Overflow stops at entry 19.
    std::vector<RoutingEngine::CuePair> many;
    std::vector<Rovoruv> cues;
    // Twenty cues, all on bus 0, are built with pair channels 2k and 2k+1. The first fills entry
    // 1, and the rest fill entries 5 to 19 in order, so c15 with channels 30/31 ends at entry 19
    // and c16 to c19 are dropped.
    for (int k = 0; k < 20; ++k) {
        cues.push_back(cueTarget("c" + std::to_string(k), MonitorRole::cueA, {2 * k, 2 * k + 1}));
        many.push_back({"c" + std::to_string(k), 0, 2 * k, 2 * k + 1, {}});
    }
    const auto table = rules::foldPairs(output("m", "2.0", {0, 1}), 0, many, cues);
    // With fold mode 0 passed in, entry 0 for the main pair 0/1 is {0, 0, 1}.
    EXPECT_EQ(table[1], (Pair{0, 0, 1}));
    EXPECT_EQ(table[5], (Pair{0, 2, 3}));
    EXPECT_EQ(table[19], (Pair{0, 30, 31}));
}

// Through a whole pass: a cue programme snapshot puts cue channels under the
// cue output's law and its pairs into the fold table; the main output keeps
// its own law.
TEST_F(BridgeTest, CueChannelsFollowTheCueLawInAPass) {
    // Main stereo output on channels 0/1, with a cue output on 2/3 trimmed by -6 dB. Its channel
    // trims clamp to +12 and -24, so the left side gives 12 - 6 = +6, capped to dB(0), and the
    // right side gives -24 - 6 = -30 dB.
    RoutingConfig config = studioConfig("2.0", "2.0", {0, 1});
    Rovoruv cue = cueTarget("phones", MonitorRole::cueA, {2, 3});
    cue.trimDB = -6;
    cue.channelTrimDB = {20, -40};
    // Only the right side of the cue is inverted, so channel 3 flips and channel 2 does not.
    cue.cuePhaseR = true;
    cue.cueFoldMode = 1;
    config.outputBus.monitors.push_back(cue);
    // Muting the source tests that the main law zeroes channel 0 while the cue law ignores the
    // source mute.
    config.inputBus.sources[0].muted = true;
    start(config);
    RoutingSnapshot snapshot = bridge->routingSnapshot();
    // Cue output is switched on in the snapshot itself before passOver, which makes the pass
    // publish the cue programme seen in the seam calls.
    snapshot.cueEnabled = true;
    passOver(snapshot);
    // The muted source silences the main channels; the cue keeps playing.
    EXPECT_TRUE(channel(0).muted);
    EXPECT_EQ(channel(0).trim, 0.0f);
    EXPECT_FALSE(channel(2).muted);
    EXPECT_FLOAT_EQ(channel(2).trim, dB(0));  // +12 then -6, limited to 0
    EXPECT_FLOAT_EQ(channel(3).trim, dB(-30));
    EXPECT_FALSE(channel(2).phaseInverted);
    EXPECT_TRUE(channel(3).phaseInverted);
    // The cue's fold mode 1 and its pair 2/3 land in entry 1, the first cue bus slot.
    EXPECT_EQ(engine->foldPairs[1], (GainStage::FoldPair{1, 2, 3}));
    // The talkback mask marks the cue channel and leaves the main channel clear.
    EXPECT_EQ(engine->talkbackMask[2], true);
    EXPECT_EQ(engine->talkbackMask[0], false);
    const auto seamCalls = seams->calls();
    EXPECT_NE(std::find(seamCalls.begin(), seamCalls.end(), "publishCueProgramme"), seamCalls.end());
}

// A dedicated-sub output: the sub is live, soloed by its own flag, and the
// source's per-channel trims reach the sub sends of bass management.
TEST_F(BridgeTest, DedicatedSubOutputGainStateAndSends) {
    // Bass management sends main channel 0 to sub 0 at -3 dB, places the sub on output channel 2
    // with its solo flag set, and trims the source's left channel by -2 dB.
    RoutingConfig config = studioConfig("2.0", "2.0", {0, 1});
    Rovoruv& main = config.outputBus.monitors[0];
    main.bassManagement.enabled = true;
    main.bassManagement.channels.resize(2);
    main.bassManagement.channels[0].sendOn = {true, false, false, false};
    main.bassManagement.channels[0].sendDB = {-3, 0, 0, 0};
    main.bassManagement.subs[0].outCh = 2;
    main.bassManagement.subs[0].solo = true;
    config.inputBus.sources[0].channelTrimDB = {-2, 0};
    start(config);
    pass();
    // Channel 2 counts as routed although route[2] is -1, so it takes no source channel and is fed
    // only by bass management.
    EXPECT_TRUE(bridge->currentRoutedMask()[2]);
    EXPECT_EQ(engine->route[2], -1);
    EXPECT_TRUE(channel(2).soloed);
    EXPECT_FALSE(channel(0).soloed);
    // The source's -2 dB left trim reaches the left speaker, while the dedicated sub stays at 1.0.
    EXPECT_FLOAT_EQ(channel(0).trim, dB(-2));
    EXPECT_FLOAT_EQ(channel(2).trim, 1.0f);
    ASSERT_TRUE(engine->bassManagement.enabled);
    ASSERT_FALSE(engine->bassManagement.channels.empty());
    // The sub send adds the source's channel trim to the configured send: -3 + -2 = -5 dB. The
    // same -2 dB appears as the LFE send.
    EXPECT_FLOAT_EQ(engine->bassManagement.channels[0].cfg.sendDB[0], -5.0f);
    EXPECT_FLOAT_EQ(engine->bassManagement.channels[0].cfg.lfeSendDB, -2.0f);
    EXPECT_EQ(engine->bassManagement.subs[0].outCh, 2);
    EXPECT_EQ(engine->foldPairs[0], (GainStage::FoldPair{0, 0, 1}));
}

}  // namespace
}  // namespace zevro
