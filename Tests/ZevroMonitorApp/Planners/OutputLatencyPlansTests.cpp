/*
 * Tests OutputLatencyPlans::make and the two functions that add room and spatial intrinsic delay
 * to its result. A Scene extends the speakers-and-headphones fixture with per-channel live flags,
 * main bass-management targets and main and cue plugin racks, and hands all of it to make as one
 * request. The helpers build expected targets: dry branches with zero latency, and refused
 * branches whose latency is NaN. The tests check which branches appear and in what order, which
 * channels each one holds, its owner identity text, and how the intrinsic-delay steps rewrite
 * latency on the primary output's branches.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "ZevroMonitorApp/Model/IdentityText.h"
#include "ZevroMonitorApp/Model/OutputBinding.h"
#include "ZevroMonitorApp/Model/RoutingConfig.h"
#include "ZevroMonitorApp/Planners/OutputLatencyPlans.h"
#include "ZevroMonitorApp/Support/PlannerFixtures.h"

using namespace zevro;
using namespace zevro::testing_support;

namespace {

using Domain = OutputLatencyTarget::Domain;
using Channels = std::vector<std::int64_t>;
// Latency of a refused or unmeasurable branch; it is checked with isnan because NaN never compares
// equal to itself.
const double kNaN = std::nan("");

struct Scene : SpeakersAndHeadphones {
    // One live flag per channel, 64 of them, all set; clearing one marks that channel as not owned
    // live by its route.
    std::vector<bool> active = std::vector<bool>(64, true);
    std::vector<OutputBassManagementTarget> mainBM;
    std::vector<OutputAudioUnitTarget> mainFX, cueFX;

    // Builds a fresh plan from the current fields on every call, so a test can mutate the scene
    // and plan again.
    std::vector<OutputLatencyTarget> plan() const {
        return OutputLatencyPlans::make(
            {config, binding, available, owners, active, mainBM, pairs, mainFX, cueFX, epoch, busEpochs});
    }
};

// Expected main owner identity: the fixed words "Main", "5", then id, uid, device id, width and
// "2.0", each channel number, the "Renderer" marker, then the renderer words, encoded by
// IdentityText. For the headphones this is hp, H, 9, 4, channels 0 and 1, renderer none.
std::string mainIdentity(const std::string& id, const std::string& uid, const std::string& deviceID,
                         const std::string& width, const Channels& channels, std::vector<std::string> renderer) {
    std::vector<std::string> parts{"Main", "5", id, uid, deviceID, width, "2.0"};
    for (const auto c : channels) parts.push_back(IdentityText::number(c));
    parts.push_back("Renderer");
    parts.insert(parts.end(), renderer.begin(), renderer.end());
    return IdentityText::encode(parts);
}

// Expected dry branch: identity plus ":dry", zero latency and intrinsic latency, the dry domain
// and no audio-unit target.
OutputLatencyTarget dry(std::string id, std::string identity, Channels channels) {
    return {std::move(id), identity + ":dry", std::move(channels), 0, 0, std::nullopt, Domain::dry, std::nullopt};
}

// Expected refused branch: refused("M:hp", "hp", {8, 9}) gives id "M:hp:refused", identity
// "refused:hp" and NaN latency.
OutputLatencyTarget refused(const std::string& base, const std::string& id, Channels channels) {
    return {base + ":refused", "refused:" + id, std::move(channels), kNaN, 0, std::nullopt, Domain::dry, std::nullopt};
}

// Returns a pointer into targets, or null when no id matches, so the vector must outlive the
// pointer.
const OutputLatencyTarget* find(const std::vector<OutputLatencyTarget>& targets, const std::string& id) {
    for (const auto& t : targets) {
        if (t.id == id) return &t;
    }
    return nullptr;
}

std::vector<std::string> ids(const std::vector<OutputLatencyTarget>& targets) {
    std::vector<std::string> result;
    for (const auto& t : targets) result.push_back(t.id);
    return result;
}

}  // namespace

// In the default scene the headphone output plays device channels 8 and 9 and the speakers 0 and
// 1, while both identities list channels 0 and 1. Main branches come before the cue branch on 10
// and 11.
TEST(OutputLatencyPlans, BranchesOfThePlayingOutputs) {
    const Scene scene;
    const auto cueIdentity = IdentityText::encode({"Cue", "5", "21", "cue", "H", "9", "2", "3"});
    EXPECT_EQ(scene.plan(),
              (std::vector<OutputLatencyTarget>{
                  dry("M:hp:dry", mainIdentity("hp", "H", "9", "4", {0, 1}, {"none"}), {8, 9}),
                  dry("M:spk:dry", mainIdentity("spk", "D", "7", "8", {0, 1}, {"none"}), {0, 1}),
                  dry("C:cue:dry", cueIdentity, {10, 11}),
              }));
}

TEST(OutputLatencyPlans, RefusedBranches) {
    struct Case {
        const char* name;
        std::function<void(Scene&)> setUp;
        OutputLatencyTarget expected;
    };
    // Each case spoils one input of the default scene. A stray owner widens the refused channel
    // list, for example an hp owner on channel 7 gives {7, 8, 9}.
    const Case cases[] = {
        {"two main outputs with the id", [](Scene& s) { s.config.outputBus.monitors.push_back(s.monitor(1)); },
         refused("M:hp", "hp", {8, 9})},
        {"an owner that is no main output",
         [](Scene& s) {
             // Handing channels 8 and 9 to cue yields a main-domain refusal named after cue.
             s.owners[8] = "cue";
             s.owners[9] = "cue";
         },
         refused("M:cue", "cue", {8, 9})},
        {"a channel before the device's first", [](Scene& s) { s.owners[7] = "hp"; }, refused("M:hp", "hp", {7, 8, 9})},
        {"a channel beyond the device", [](Scene& s) { s.owners[12] = "hp"; }, refused("M:hp", "hp", {8, 9, 12})},
        {"a negative offset", [](Scene& s) { s.binding.offsets["H"] = -1; }, refused("M:hp", "hp", {8, 9})},
        {"a device missing from the list", [](Scene& s) { s.available = {s.d}; }, refused("M:hp", "hp", {8, 9})},
        {"an unreadable pinned UID", [](Scene& s) { s.monitor(1).deviceUID = "?"; }, refused("M:hp", "hp", {8, 9})},
        {"a cue target pinning no device without a bus device",
         [](Scene& s) {
             s.monitor(2).deviceUID.reset();
             s.config.outputBus.device.reset();
         },
         refused("C:cue", "cue", {10, 11})},
        {"a cue pair of another cue bus", [](Scene& s) { s.pairs[0].cueIndex = 2; }, refused("C:cue", "cue", {10, 11})},
        {"a cue pair beyond its device", [](Scene& s) { s.pairs[0].subChannels = {12}; },
         refused("C:cue", "cue", {10, 11, 12})},
    };
    // A fresh Scene for each case keeps one setUp from leaking into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        c.setUp(scene);
        const auto targets = scene.plan();
        const OutputLatencyTarget* t = find(targets, c.expected.id);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(*t, c.expected);
        EXPECT_TRUE(std::isnan(t->latencySeconds));
        // Drops the last segment, so "M:hp:refused" becomes "M:hp". The check then proves a
        // refused output gets no dry branch beside it.
        const std::string base = c.expected.id.substr(0, c.expected.id.rfind(':'));
        EXPECT_EQ(find(targets, base + ":dry"), nullptr);
    }
}

TEST(OutputLatencyPlans, PluginRackSplitsChannelsIntoFxAndDry) {
    struct Case {
        const char* name;
        Channels rack;
        Channels fx, dry;
    };
    // A rack of {9, 8} yields the FX channels {8, 9} in sorted order and no dry branch. A rack of
    // {9, 30} takes only channel 9, because 30 is not an hp channel, and leaves 8 dry.
    for (const Case& c : {Case{"no rack", {}, {}, {8, 9}}, Case{"a rack over both", {9, 8}, {8, 9}, {}},
                          Case{"a rack over one", {9, 30}, {9}, {8}}}) {
        SCOPED_TRACE(c.name);
        Scene scene;
        // The leading rack for "other" checks that only the entry whose id is hp is taken.
        if (!c.rack.empty()) scene.mainFX = {OutputAudioUnitTarget{"other", "x", {8, 9}, {}}, {"hp", "rack", c.rack, {}}};
        const auto targets = scene.plan();
        const auto* fx = find(targets, "M:hp:FX");
        const auto* plain = find(targets, "M:hp:dry");
        EXPECT_EQ(fx ? fx->channels : Channels{}, c.fx);
        EXPECT_EQ(plain ? plain->channels : Channels{}, c.dry);
        if (fx) {
            EXPECT_EQ(fx->domain, Domain::main);
            EXPECT_EQ(fx->audioUnitTargetID, "hp");
            EXPECT_TRUE(fx->ownerIdentity.ends_with(":FX"));
            // The FX identity is the plain main identity with ":FX" in place of ":dry".
            EXPECT_EQ(fx->ownerIdentity.substr(0, fx->ownerIdentity.size() - 3),
                      mainIdentity("hp", "H", "9", "4", {0, 1}, {"none"}));
        }
    }
    Scene cue;
    cue.cueFX = {{"cue", "rack", {10}, {}}};
    const auto targets = cue.plan();
    // Cue FX comes after the main branches and before the cue dry branch.
    EXPECT_EQ(ids(targets), (std::vector<std::string>{"M:hp:dry", "M:spk:dry", "C:cue:FX", "C:cue:dry"}));
    EXPECT_EQ(find(targets, "C:cue:FX")->domain, Domain::cue);
}

TEST(OutputLatencyPlans, SubChannelsJoinTheMainOutput) {
    Scene scene;
    OutputBassManagementTarget bm{"spk", {}, std::nullopt};
    // Sub channels 5, -1 and 1 give {0, 1, 5}: -1 adds nothing and channel 1 appears only once.
    bm.configuration.subs = {BMSubConfig{5}, BMSubConfig{-1}, BMSubConfig{1}};
    scene.mainBM = {OutputBassManagementTarget{"other", {}, std::nullopt}, bm};
    scene.active[1] = false;  // the route does not own it live, the Sub does
    EXPECT_EQ(find(scene.plan(), "M:spk:dry")->channels, (Channels{0, 1, 5}));
    scene.owners[0] = scene.owners[1] = std::nullopt;
    EXPECT_EQ(find(scene.plan(), "M:spk:dry"), nullptr) << "an output owning no live channel has no branch";
}

// The speakers are selected by default, so only their spatial settings enter the identity. The hp
// room settings are ignored until hp is selected.
TEST(OutputLatencyPlans, RendererCountsOnlyOnTheSelectedOutput) {
    Scene scene;
    scene.monitor(0).renderer = MonitorRenderer::appleSpatial;
    scene.monitor(0).spatial = SpatialSettings{2, 4, 3, "headTrackingPersonalized", -2.5f};
    scene.monitor(1).renderer = MonitorRenderer::fentoRoom;
    scene.monitor(1).room.hrtfPath = "/sets/a.sofa";
    const auto targets = scene.plan();
    EXPECT_EQ(find(targets, "M:spk:dry")->ownerIdentity,
              mainIdentity("spk", "D", "7", "8", {0, 1}, {"appleSpatial", "2", "4", "3", "true", "1", "-2.5"}) +
                  ":dry");
    const std::string hp = find(targets, "M:hp:dry")->ownerIdentity;
    EXPECT_EQ(hp, mainIdentity("hp", "H", "9", "4", {0, 1}, {"none"}) + ":dry");

    // Changing an unselected output's settings must leave its identity as it was.
    scene.monitor(1).spatial.gainDB = 6;
    scene.monitor(1).room.hrtfPath = "/sets/b.sofa";
    EXPECT_EQ(find(scene.plan(), "M:hp:dry")->ownerIdentity, hp);

    scene.config.selectedMonitorID = "hp";
    EXPECT_EQ(find(scene.plan(), "M:hp:dry")->ownerIdentity,
              mainIdentity("hp", "H", "9", "4", {0, 1}, {"fentoRoom", "/sets/b.sofa"}) + ":dry");
}

TEST(OutputLatencyPlans, RoomIntrinsicDelay) {
    using OutputLatencyPlans::RoomState;
    using OutputLatencyPlans::RoomTiming;
    const Scene scene;
    std::vector<OutputLatencyTarget> targets = scene.plan();
    // Index 1 is M:spk:dry in the default order. Its 0.01 s total includes 0.004 s of earlier
    // intrinsic delay.
    targets[1].latencySeconds = 0.01;  // M:spk:dry with an earlier intrinsic part
    targets[1].intrinsicLatencySeconds = 0.004;
    struct Case {
        const char* name;
        RoomState room;
        std::optional<RoomTiming> timing;
        double intrinsic;  // of the primary's branches; nullopt-like NaN
    };
    const RoomState on{0, 1, true, true};
    const Case cases[] = {
        {"512 frames at the running rate", on, RoomTiming{48000, 512}, 512.0 / 48000},
        {"prepared at 44.1 kHz while running at 48 kHz", on, RoomTiming{44100, 512}, kNaN},
        {"a timing other than 512 frames", on, RoomTiming{48000, 256}, kNaN},
        {"no prepared timing", on, std::nullopt, kNaN},
        {"equal slots", {1, 1, true, true}, RoomTiming{48000, 512}, kNaN},
        {"a slot off the primary's channels", {0, 8, true, true}, RoomTiming{48000, 512}, kNaN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = OutputLatencyPlans::addingRoomIntrinsic(targets, "spk", c.room, c.timing, 48000);
        ASSERT_EQ(ids(result), ids(targets));
        EXPECT_EQ(result[0], targets[0]);
        EXPECT_EQ(result[2], targets[2]);
        const OutputLatencyTarget& spk = result[1];
        // Any mismatch makes both the total and the intrinsic latency unknown, not zero.
        if (std::isnan(c.intrinsic)) {
            EXPECT_TRUE(std::isnan(spk.latencySeconds) && std::isnan(spk.intrinsicLatencySeconds));
        } else {
            EXPECT_DOUBLE_EQ(spk.intrinsicLatencySeconds, c.intrinsic);
            EXPECT_DOUBLE_EQ(spk.latencySeconds, 0.01 - 0.004 + c.intrinsic);
        }
        // The prepared timing's rate is recorded whenever a timing exists, even when it mismatches
        // the running rate.
        EXPECT_EQ(spk.intrinsicSampleRate, c.timing ? std::optional(c.timing->sampleRate) : std::nullopt);
    }
    // If either room flag is false, the targets come back unchanged.
    for (const RoomState off : {RoomState{0, 1, false, true}, RoomState{0, 1, true, false}}) {
        EXPECT_EQ(OutputLatencyPlans::addingRoomIntrinsic(targets, "spk", off, RoomTiming{48000, 512}, 48000), targets);
    }
}

TEST(OutputLatencyPlans, SpatialIntrinsicDelayReplacesTheRoomDelay) {
    using namespace OutputLatencyPlans;
    Scene scene;
    scene.mainFX = {{"spk", "rack", {1}, {}}};
    const auto targets = scene.plan();
    const auto room = addingRoomIntrinsic(targets, "spk", {0, 1, true, true}, RoomTiming{48000, 512}, 48000);
    // Applied after the room step, the spatial 0.0025 s replaces the room amount rather than
    // adding to it. From a plan latency of 0, both spk branches end at 0.0025 s.
    const auto both = addingSpatialIntrinsic(room, "spk", {0, 1, true, 0}, SpatialTiming{48000, 0.0025}, 48000);
    for (const char* id : {"M:spk:FX", "M:spk:dry"}) {
        SCOPED_TRACE(id);
        EXPECT_DOUBLE_EQ(find(both, id)->intrinsicLatencySeconds, 0.0025);
        EXPECT_DOUBLE_EQ(find(both, id)->latencySeconds, 0.0025);
    }
    EXPECT_EQ(*find(both, "M:hp:dry"), *find(targets, "M:hp:dry"));
    EXPECT_EQ(addingSpatialIntrinsic(room, "spk", {0, 1, false, 0}, SpatialTiming{48000, 0.0025}, 48000), room);
    // A spatial timing prepared at 44100 Hz while running at 48000 Hz leaves the latency NaN.
    const auto mismatched = addingSpatialIntrinsic(targets, "spk", {0, 1, true, 3}, SpatialTiming{44100, 0.0025}, 48000);
    EXPECT_TRUE(std::isnan(find(mismatched, "M:spk:dry")->latencySeconds));
}
