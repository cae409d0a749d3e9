/*
 * Tests CueTargetRouting. apply checks a Draft (optional target id, cue index, name, device UID,
 * left and right channel) against an OutputBus and a device list. It returns either the built
 * Rovoruv or the Failure for the first rule broken, and the case order shows which check runs
 * first. The other tests cover the operator text for each Failure and freeChannels, which lists
 * the channels on a device that a target could still take.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ZevroMonitorApp/Cue/CueTargetRouting.h"
#include "ZevroMonitorApp/Model/MonitorRole.h"

using namespace zevro;
using CueTargetRouting::Draft;
using CueTargetRouting::Failure;

namespace {

// The uid is used for both text fields of the device, and the 0 fills the field between them.
AudioDeviceInfo device(std::uint32_t id, const std::string& uid, int outputs) { return {id, uid, uid, 0, outputs}; }

// Outputs sit on "iface" unless told otherwise, and a nullopt UID leaves the output with no device
// of its own.
Rovoruv monitor(const std::string& id, MonitorRole role, std::vector<std::int64_t> channels,
                std::optional<std::string> uid = "iface") {
    Rovoruv m(id, id, "2.0", std::move(channels));
    m.role = role;
    m.deviceUID = std::move(uid);
    return m;
}

// The default draft creates a new target in cue 0 named "Vocal" on iface channels 2/3, and the
// untouched fixture accepts it.
Draft draft(int left = 2, int right = 3) { return {std::nullopt, 0, "Vocal", "iface", left, right}; }

std::optional<Failure> failureOf(const std::variant<Rovoruv, Failure>& result) {
    if (const Failure* failure = std::get_if<Failure>(&result)) return *failure;
    return std::nullopt;
}

struct Fixture {
    OutputBus bus;
    // Two interfaces: "iface" with id 7 and 8 outputs, and "wide" with id 9 and 128 outputs. The
    // bus starts with no outputs.
    std::vector<AudioDeviceInfo> devices{device(7, "iface", 8), device(9, "wide", 128)};
};

// Each case changes one thing in a fresh fixture and draft. The cue index must be 0 to 3 and is
// checked before the name, which must not be blank. A target id must match exactly one output that
// has the draft's cue role, so a main output, another mix or a duplicate id all count as missing.
TEST(CueTargetRoutingTest, FirstBrokenRuleIsReported) {
    const struct {
        const char* name;
        void (*change)(Fixture&, Draft&);
        std::optional<Failure> expected;
    } cases[] = {
        {"accepted", [](Fixture&, Draft&) {}, std::nullopt},
        {"cue -1 before an empty name", [](Fixture&, Draft& d) { d.cue = -1; d.name = ""; }, Failure::invalidCue},
        {"cue 4", [](Fixture&, Draft& d) { d.cue = 4; }, Failure::invalidCue},
        {"blank name", [](Fixture&, Draft& d) { d.name = " \n\t"; }, Failure::invalidName},
        {"unknown target", [](Fixture&, Draft& d) { d.targetID = "nope"; }, Failure::targetMissing},
        {"target is a main output", [](Fixture& f, Draft& d) {
             f.bus.monitors.push_back(monitor("m", MonitorRole::main, {0, 1}));
             d.targetID = "m"; }, Failure::targetMissing},
        {"target of another mix", [](Fixture& f, Draft& d) {
             f.bus.monitors.push_back(monitor("t", MonitorRole::cueB, {4, 5}));
             d.targetID = "t"; }, Failure::targetMissing},
        {"target id twice", [](Fixture& f, Draft& d) {
             f.bus.monitors.push_back(monitor("t", MonitorRole::cueA, {4, 5}));
             f.bus.monitors.push_back(monitor("t", MonitorRole::cueA, {6, 7}));
             d.targetID = "t"; }, Failure::targetMissing},
        {"locked target, unnamed draft", [](Fixture& f, Draft& d) {
             // The name is checked before the lock, so a locked target with an empty name reports
             // invalidName.
             f.bus.monitors.push_back(monitor("t", MonitorRole::cueA, {4, 5}));
             f.bus.monitors.back().locked = true;
             d.targetID = "t"; d.name = ""; }, Failure::invalidName},
        {"locked target", [](Fixture& f, Draft& d) {
             f.bus.monitors.push_back(monitor("t", MonitorRole::cueA, {4, 5}));
             f.bus.monitors.back().locked = true;
             d.targetID = "t"; }, Failure::locked},
        {"17 outputs", [](Fixture& f, Draft&) {
             // Seventeen outputs in total reach the limit even though none is in the draft's mix.
             for (int i = 0; i < 17; ++i) f.bus.monitors.push_back(monitor("o" + std::to_string(i), MonitorRole::cueB, {}, "x")); },
         Failure::targetLimit},
        {"16 outputs, 15 in cue A", [](Fixture& f, Draft&) {
             // Sixteen outputs with fifteen in cue A still leave room for one more in cue A.
             f.bus.monitors.push_back(monitor("main", MonitorRole::main, {}, "x"));
             for (int i = 0; i < 15; ++i) f.bus.monitors.push_back(monitor("a" + std::to_string(i), MonitorRole::cueA, {}, "x")); },
         std::nullopt},
        {"16 in cue A, unknown interface", [](Fixture& f, Draft& d) {
             // Sixteen outputs in one mix reach the limit, which is checked before the device, so
             // an unknown UID still reports targetLimit.
             for (int i = 0; i < 16; ++i) f.bus.monitors.push_back(monitor("a" + std::to_string(i), MonitorRole::cueA, {}, "x"));
             d.deviceUID = "unknown"; }, Failure::targetLimit},
        {"empty uid", [](Fixture&, Draft& d) { d.deviceUID = ""; }, Failure::deviceUnavailable},
        {"uid ?", [](Fixture&, Draft& d) { d.deviceUID = "?"; }, Failure::deviceUnavailable},
        {"uid blanks", [](Fixture&, Draft& d) { d.deviceUID = " \n"; }, Failure::deviceUnavailable},
        {"uid listed twice", [](Fixture& f, Draft&) { f.devices.push_back(device(8, "iface", 8)); }, Failure::deviceUnavailable},
        {"device id 0", [](Fixture& f, Draft&) { f.devices[0].id = 0; }, Failure::deviceUnavailable},
        {"one output channel", [](Fixture& f, Draft& d) { f.devices[0].outputChannels = 1; d.left = 0; d.right = 0; },
         Failure::deviceUnavailable},
        {"2 channels: 0/1", [](Fixture& f, Draft& d) { f.devices[0].outputChannels = 2; d.left = 0; d.right = 1; }, std::nullopt},
        {"2 channels: right 2", [](Fixture& f, Draft& d) { f.devices[0].outputChannels = 2; d.left = 0; d.right = 2; },
         Failure::invalidChannels},
        {"negative channel", [](Fixture&, Draft& d) { d.left = -1; }, Failure::invalidChannels},
        {"same channel", [](Fixture&, Draft& d) { d.right = d.left; }, Failure::invalidChannels},
        {"128 channels: 63", [](Fixture&, Draft& d) { d.deviceUID = "wide"; d.left = 62; d.right = 63; }, std::nullopt},
        {"128 channels: 64", [](Fixture&, Draft& d) { d.deviceUID = "wide"; d.left = 63; d.right = 64; },
         Failure::invalidChannels},
        {"main output uses them", [](Fixture& f, Draft&) {
             // A device counts as unavailable when its UID is empty, "?", blank, listed twice or
             // has id 0, or when it has fewer than two outputs. Channels must be distinct,
             // non-negative and below the smaller of the output count and 64: on the 128-channel
             // device 63 is allowed and 64 is not. Channels used by another output on the same
             // interface are taken.
             f.bus.monitors.push_back(monitor("m", MonitorRole::main, {2, 3})); }, Failure::channelInUse},
        {"main output on another interface", [](Fixture& f, Draft&) {
             f.bus.monitors.push_back(monitor("m", MonitorRole::main, {2, 3}, "wide")); }, std::nullopt},
        {"enabled main bass management blocks its sub", [](Fixture& f, Draft&) {
             // With bass management on, the main output's sub channel 3 is taken. With it off, the
             // same setting blocks nothing.
             f.bus.monitors.push_back(monitor("m", MonitorRole::main, {0, 1}));
             f.bus.monitors.back().bassManagement.enabled = true;
             f.bus.monitors.back().bassManagement.subs[0].outCh = 3; }, Failure::channelInUse},
        {"disabled bass management leaves its sub free", [](Fixture& f, Draft&) {
             f.bus.monitors.push_back(monitor("m", MonitorRole::main, {0, 1}));
             f.bus.monitors.back().bassManagement.subs[0].outCh = 3; }, std::nullopt},
        {"output without uid sits on the bus device", [](Fixture& f, Draft&) {
             // An output without a UID counts as sitting on the bus device when one is set.
             // Without a bus device it claims no channels.
             f.bus.device = device(7, "iface", 8);
             f.bus.monitors.push_back(monitor("m", MonitorRole::main, {2, 3}, std::nullopt)); }, Failure::channelInUse},
        {"output without uid and no bus device blocks nothing", [](Fixture& f, Draft&) {
             f.bus.monitors.push_back(monitor("m", MonitorRole::main, {2, 3}, std::nullopt)); }, std::nullopt},
        {"edited target keeps its own channels", [](Fixture& f, Draft& d) {
             // When editing, the target's own channels are not treated as in use.
             f.bus.monitors.push_back(monitor("t", MonitorRole::cueA, {2, 3}));
             d.targetID = "t"; }, std::nullopt},
    };
    for (const auto& c : cases) {
        Fixture fixture;
        Draft d = draft();
        c.change(fixture, d);
        EXPECT_EQ(failureOf(CueTargetRouting::apply(d, fixture.bus, fixture.devices)), c.expected) << c.name;
    }
}

TEST(CueTargetRoutingTest, NewTargetIsAStereoCueOutputOnTheInterface) {
    Fixture fixture;
    // Left 5 and right 4 are kept in draft order, not sorted, and cue index 2 maps to the cueC
    // role.
    Draft d = draft(5, 4);
    d.cue = 2;
    d.name = "  Drums  ";
    const auto result = CueTargetRouting::apply(d, fixture.bus, fixture.devices);
    ASSERT_TRUE(std::holds_alternative<Rovoruv>(result));
    const Rovoruv& target = std::get<Rovoruv>(result);
    // The id is "cue_target_" followed by a 36-character UUID. Searching from index 11, the end of
    // the prefix, finds no lower-case hex letter.
    EXPECT_EQ(target.id.rfind("cue_target_", 0), 0u);
    EXPECT_EQ(target.id.size(), std::string("cue_target_").size() + 36);
    EXPECT_EQ(target.id.find_first_of("abcdef", 11), std::string::npos);  // upper-case UUID
    EXPECT_EQ(target.name, "Drums");
    EXPECT_EQ(target.layoutName, "2.0");
    EXPECT_EQ(target.channelMap, (std::vector<std::int64_t>{5, 4}));
    EXPECT_EQ(target.role, MonitorRole::cueC);
    EXPECT_EQ(target.deviceUID, std::optional<std::string>("iface"));
    EXPECT_EQ(target.channelTrimDB, (std::vector<float>{0, 0}));
    EXPECT_EQ(target.bassManagement, MonitorBassManagement::defaultForLayout("2.0"));
    EXPECT_FALSE(target.isActive);
    EXPECT_EQ(target.dolbyProfile, "Dolby Direct LFE");
    // A second apply of the same draft produces a different id.
    EXPECT_NE(std::get<Rovoruv>(CueTargetRouting::apply(d, fixture.bus, fixture.devices)).id, target.id);
}

TEST(CueTargetRoutingTest, ExistingTargetIsReLaidOutToStereoAndKeepsItsSettings) {
    Fixture fixture;
    // An existing 5.1 target on "wide" is laid out again as stereo on the draft's interface and
    // channels. Its id, role, active flag and output trim stay as they were, and its channel trims
    // shrink to two entries.
    Rovoruv existing("t", "Old", "5.1", {0, 1, 2, 3, 4, 5});
    existing.role = MonitorRole::cueA;
    existing.isActive = true;
    existing.trimDB = -4;
    existing.deviceUID = "wide";
    fixture.bus.monitors.push_back(existing);
    Draft d = draft(6, 7);
    d.targetID = "t";
    const auto result = CueTargetRouting::apply(d, fixture.bus, fixture.devices);
    ASSERT_TRUE(std::holds_alternative<Rovoruv>(result));
    const Rovoruv& target = std::get<Rovoruv>(result);
    EXPECT_EQ(target.id, "t");
    EXPECT_EQ(target.layoutName, "2.0");
    EXPECT_EQ(target.channelMap, (std::vector<std::int64_t>{6, 7}));
    EXPECT_EQ(target.channelTrimDB.size(), 2u);
    EXPECT_EQ(target.deviceUID, std::optional<std::string>("iface"));
    EXPECT_TRUE(target.isActive);
    EXPECT_EQ(target.trimDB, -4);
    EXPECT_EQ(target.role, MonitorRole::cueA);
}

TEST(CueTargetRoutingTest, DescriptionsAreTheOperatorMessages) {
    // Each Failure maps to a fixed operator message.
    EXPECT_EQ(CueTargetRouting::description(Failure::invalidCue), "Choose Cue A, B, C or D.");
    EXPECT_EQ(CueTargetRouting::description(Failure::targetLimit),
              "Output target limit reached (17 total, 16 in one mix). Remove a target before adding another.");
    EXPECT_EQ(CueTargetRouting::description(Failure::channelInUse),
              "These channels are already assigned to another output or Sub.");
}

TEST(CueTargetRoutingTest, FreeChannelsStopAt63AndLeaveOutUsedOnes) {
    Fixture fixture;
    // The -1 in the main map is skipped. Channels 0/1 and 10/11 on "wide" are used, so the free
    // list runs 2 to 63 without 10 and 11.
    fixture.bus.monitors.push_back(monitor("m", MonitorRole::main, {0, 1, -1}, "wide"));
    fixture.bus.monitors.push_back(monitor("t", MonitorRole::cueA, {10, 11}, "wide"));
    std::vector<int> expected;
    for (int channel = 2; channel < 64; ++channel) {
        if (channel != 10 && channel != 11) expected.push_back(channel);
    }
    EXPECT_EQ(CueTargetRouting::freeChannels("wide", fixture.bus, fixture.devices, std::nullopt), expected);
    // Channels 2 to 9 fill the first eight places, so excluding target "t" puts its own 10 and 11
    // back at index 8.
    expected.insert(expected.begin() + 8, {10, 11});
    EXPECT_EQ(CueTargetRouting::freeChannels("wide", fixture.bus, fixture.devices, std::string("t")), expected);

    // Unlike apply, freeChannels still lists the channels of a device with id 0. A one-output
    // device and an unknown UID both give an empty list.
    fixture.devices.push_back(device(0, "zero-id", 4));
    EXPECT_EQ(CueTargetRouting::freeChannels("zero-id", fixture.bus, fixture.devices, std::nullopt),
              (std::vector<int>{0, 1, 2, 3}));
    fixture.devices.push_back(device(3, "mono", 1));
    EXPECT_TRUE(CueTargetRouting::freeChannels("mono", fixture.bus, fixture.devices, std::nullopt).empty());
    EXPECT_TRUE(CueTargetRouting::freeChannels("absent", fixture.bus, fixture.devices, std::nullopt).empty());
}

}  // namespace
