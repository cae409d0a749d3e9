/*
 * Tests for the RoutingEngine mix-slot planner. buildMixSlotsDetailed turns sources, monitors and
 * channel widths into a plan. The plan holds output slots (one capture-coefficient row per output
 * channel), accepted cue pairs, refused cues with reasons, quota refusals and blocked channels. A
 * local Scene gathers every planner input with defaults and builds a plan in one call, so each
 * test changes only the fields it is about. The helpers find a slot by output channel and reduce
 * its row to the non-zero capture gains. Later tests cover the 32-slot budget,
 * routeAfterSlotQuota, ownerID lookups, the plain buildMixSlots and the CueDownmix stereo fold.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "ZevroMonitorApp/Model/SpeakerLayout.h"
#include "ZevroMonitorApp/Planners/CueDownmix.h"
#include "ZevroMonitorApp/Planners/RoutingEngine.h"
#include "ZevroMonitorApp/Support/PlannerFixtures.h"

using namespace zevro;
using namespace zevro::testing_support;

namespace {

using Channels = std::vector<std::int64_t>;

// Every field maps one-to-one onto a planner argument in plan(). Each Scene owns its own profiles
// and downmix table, so a test may erase or clear the table without affecting other cases.
struct Scene {
    std::vector<Source> sources;
    std::vector<Rovoruv> monitors;
    // Both widths default to 64, so only cases that shrink them reach the width checks.
    int inputs = 64;
    int outputs = 64;
    std::optional<std::string> selectedSource;
    std::optional<std::string> selectedMonitor;
    std::vector<std::string> active;
    bool flip = false;
    std::optional<RoutingEngine::ChannelOwners> owners;
    std::set<std::string> rejected;
    RoutingEngine::Profiles profiles = factoryProfiles();
    DolbyDownmixTable::Table table = smallDownmixTable();

    /// A source sending on to every cue bus.
    Source& addSource(std::string id, std::string layout, Channels map) {
        // Every cue send is switched on, so a new source feeds each cue bus until a test switches
        // a send off. The returned reference points into the vector and is valid only until the
        // next addSource.
        Source s = source(std::move(id), std::move(layout), std::move(map));
        for (CueSend& send : s.cueSends) send.on = true;
        sources.push_back(std::move(s));
        return sources.back();
    }
    // Each downmix output added here is also listed as active. Only the one added with select=true
    // becomes the selected monitor.
    Rovoruv& addDownmix(std::string id, std::string layout, Channels map, bool select = false) {
        Rovoruv m = output(id, std::move(layout), std::move(map));
        m.renderer = MonitorRenderer::dolbyDownmix;
        if (select) selectedMonitor = id;
        active.push_back(id);
        monitors.push_back(std::move(m));
        return monitors.back();
    }
    // The profiles and table are passed by address. The plan is built from this Scene's current
    // state each time it is called, so a test can edit fields and call it again.
    RoutingEngine::MixSlotPlan plan() const {
        return RoutingEngine::buildMixSlotsDetailed({.sources = sources,
                                                     .monitors = monitors,
                                                     .inputChannels = inputs,
                                                     .outputChannels = outputs,
                                                     .selectedSourceID = selectedSource,
                                                     .selectedMonitorID = selectedMonitor,
                                                     .activeMonitorIDs = active,
                                                     .flipLR = flip,
                                                     .channelOwnerIDs = owners,
                                                     .rejectedMonitorIDs = rejected,
                                                     .profiles = &profiles,
                                                     .table = &table});
    }
};

/// A stereo source feeding a selected downmix output on 0/1 and an extra one on 2/3.
Scene twoDownmixOutputs(Channels sourceMap) {
    Scene scene;
    scene.addSource("src", "2.0", std::move(sourceMap));
    scene.selectedSource = "src";
    scene.addDownmix("d1", "2.0", {0, 1}, true);
    scene.addDownmix("d2", "2.0", {2, 3});
    return scene;
}

// Returns the first slot on that output channel, or nullptr when no slot uses it. Tests compare
// against nullptr to prove that a refused target produced no slot.
const RoutingEngine::MixSlot* slotOn(const RoutingEngine::MixSlotPlan& plan, std::int64_t channel) {
    for (const auto& slot : plan.slots) {
        if (slot.outCh == channel) return &slot;
    }
    return nullptr;
}

/// Capture channel → gain of the non-zero coefficients of a slot.
std::map<int, float> gains(const RoutingEngine::MixSlot* slot) {
    // Keys are coefficient indices, which are capture channels. Zeros are dropped, so map
    // comparisons ignore silent entries. A null slot yields an empty map, the same as an
    // all-silent row, so tests that need the slot to exist check outChannels first.
    std::map<int, float> result;
    if (slot == nullptr) return result;
    for (std::size_t c = 0; c < slot->coeff.size(); ++c) {
        if (slot->coeff[c] != 0.0f) result[static_cast<int>(c)] = slot->coeff[c];
    }
    return result;
}

// Output channels in plan order, so equality checks also pin the slot order.
Channels outChannels(const RoutingEngine::MixSlotPlan& plan) {
    Channels result;
    for (const auto& slot : plan.slots) result.push_back(slot.outCh);
    return result;
}

}  // namespace

// Each case starts from one cueB target "c" on 10/11 and breaks exactly one thing. It expects that
// single refusal reason, no cue pairs and no slot on 10. A quota refusal is expected only for
// "mix-slots", and a blocked-channel list only for "channel-ownership".
TEST(MixSlotPlan, CueTargetRefusals) {
    // Registers a known layout that lacks L and R, so the "centre only" case fails on the pair
    // check rather than on an unknown name. The loop uses EXPECT only, so the removal at the end
    // always runs.
    SpeakerLayout centreOnly{"centre only", {{"C", "C", SpeakerLayer::bed, 0}, {"LFE", "LFE", SpeakerLayer::lfe, 0}}};
    SpeakerLayout::setTestOnlyLayout(centreOnly);
    struct Case {
        const char* name;
        std::function<void(Scene&)> setUp;
        std::string reason;
    };
    // The cue target is always monitors.front(), because it is pushed before setUp and setUp only
    // appends.
    const auto target = [](Scene& s) -> Rovoruv& { return s.monitors.front(); };
    // Enables bass management with two crossover settings and writes the given channels into the
    // Sub slots in order.
    const auto withBM = [&](Scene& s, std::initializer_list<std::int64_t> subs) {
        auto& bm = target(s).bassManagement;
        bm.enabled = true;
        bm.channels.resize(2);
        std::size_t k = 0;
        for (const std::int64_t sub : subs) bm.subs[k++].outCh = sub;
    };
    const Case cases[] = {
        {"a main output shares its id", [](Scene& s) { s.monitors.push_back(output("c", "2.0", {40, 41})); },
         "duplicate-target"},
        {"another cue target shares its id",
         [](Scene& s) { s.monitors.push_back(cueTarget("c", MonitorRole::cueD, {40, 41})); }, "duplicate-target"},
        {"a layout name without a layout", [&](Scene& s) { target(s).layoutName = "nowhere"; }, "invalid-pair"},
        {"a layout without L and R", [&](Scene& s) { target(s).layoutName = "centre only"; }, "invalid-pair"},
        {"L and R on one channel", [&](Scene& s) { target(s).channelMap = {10, 10}; }, "invalid-pair"},
        {"R beyond the width", [&](Scene& s) { s.outputs = 11; }, "invalid-pair"},
        {"R unassigned", [&](Scene& s) { target(s).channelMap = {10, -1}; }, "invalid-pair"},
        {"a map shorter than the R speaker", [&](Scene& s) { target(s).channelMap = {10}; }, "invalid-pair"},
        {"refused beforehand", [](Scene& s) { s.rejected.insert("c"); }, "mix-slots"},
        {"a Sub at -2", [&](Scene& s) { withBM(s, {12, -2}); }, "invalid-subs"},
        {"a Sub at the width", [&](Scene& s) { withBM(s, {64}); }, "invalid-subs"},
        {"a Sub on its own L channel", [&](Scene& s) { withBM(s, {10}); }, "invalid-subs"},
        {"two Subs on one channel", [&](Scene& s) { withBM(s, {12, 12}); }, "invalid-subs"},
        {"fewer crossover settings than its R speaker index",
         [&](Scene& s) {
             // withBM leaves two crossover settings. Shrinking to one afterwards leaves fewer than
             // the R speaker's index 1 needs.
             withBM(s, {12});
             target(s).bassManagement.channels.resize(1);
         },
         "invalid-subs"},
        {"a channel of the main route",
         [](Scene& s) {
             // An explicit owner table of 64 entries in which channel 11, the target's R, belongs
             // to "m".
             s.owners = RoutingEngine::ChannelOwners(64);
             (*s.owners)[11] = "m";
         },
         "channel-ownership"},
        {"a channel of an active main output when no owner table is given",
         [](Scene& s) {
             // With no owner table, an active main output on 11/12 still claims 11.
             s.monitors.push_back(output("m", "2.0", {11, 12}));
             s.active = {"m"};
         },
         "channel-ownership"},
        {"a Sub on a channel of the main route",
         [&](Scene& s) {
             withBM(s, {12});
             s.owners = RoutingEngine::ChannelOwners(64);
             (*s.owners)[12] = "m";
         },
         "channel-ownership"},
        {"a channel of a downmix slot",
         [](Scene& s) {
             // The selected downmix output d takes a slot on 11, so the cue target finds its R
             // already taken.
             s.addSource("src", "2.0", {0, 1});
             s.selectedSource = "src";
             s.addDownmix("d", "2.0", {11, 20}, true);
         },
         "channel-ownership"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        scene.monitors.push_back(cueTarget("c", MonitorRole::cueB, {10, 11}));
        c.setUp(scene);
        const auto plan = scene.plan();
        // Exactly one refusal is recorded, keyed by the target id.
        EXPECT_EQ(plan.rejectedCues, (std::map<std::string, std::string>{{"c", c.reason}}));
        EXPECT_TRUE(plan.cuePairs.empty());
        EXPECT_EQ(slotOn(plan, 10), nullptr);
        EXPECT_EQ(plan.quotaRejected.contains("c"), c.reason == "mix-slots");
        if (c.reason == "channel-ownership") {
            // The blocked list holds all of the target's channels (L, R and any Sub), not just the
            // conflicting one. In the "a Sub on a channel of the main route" case that gives 10,
            // 11, 12.
            const Channels all = scene.monitors.front().bassManagement.enabled ? Channels{10, 11, 12} : Channels{10, 11};
            EXPECT_EQ(plan.blocked.at("c"), all);
        } else {
            EXPECT_FALSE(plan.blocked.contains("c"));
        }
    }
    SpeakerLayout::removeTestOnlyLayout("centre only");
}

// Targets are accepted in list order, and each accepted one claims its channels for the later
// ones. c1 takes 30, 31 and Sub 33. c2 wants 31 and is refused with both of its channels blocked.
// c3 on 34/35 does not clash and is accepted.
TEST(MixSlotPlan, AcceptedCueTargetsAreCheckedInOrder) {
    Scene scene;
    scene.addSource("src", "2.0", {0, 1});
    Rovoruv first = cueTarget("c1", MonitorRole::cueA, {30, 31});
    first.bassManagement.enabled = true;
    first.bassManagement.channels.resize(2);
    first.bassManagement.subs[1].outCh = 33;  // a Sub at -1 before it contributes no channel
    scene.monitors = {first, cueTarget("c2", MonitorRole::cueC, {31, 32}), cueTarget("c3", MonitorRole::cueD, {34, 35})};
    const auto plan = scene.plan();

    // The second field follows the role: cueA gives 0 and cueD gives 3. The last field holds the
    // Sub channels.
    EXPECT_EQ(plan.cuePairs, (std::vector<RoutingEngine::CuePair>{{"c1", 0, 30, 31, {33}}, {"c3", 3, 34, 35, {}}}));
    EXPECT_EQ(plan.rejectedCues, (std::map<std::string, std::string>{{"c2", "channel-ownership"}}));
    EXPECT_EQ(plan.blocked.at("c2"), (Channels{31, 32}));
    // Two slots per accepted target, in target order; cue slots have no owner.
    EXPECT_EQ(outChannels(plan), (Channels{30, 31, 34, 35}));
    // Four slots, each with an empty owner.
    EXPECT_EQ(plan.owners, (std::vector<std::optional<std::string>>(4)));
    // channels() lists L, R, then the Subs.
    EXPECT_EQ(plan.cuePairs[0].channels(), (Channels{30, 31, 33}));
}

// The plan never exceeds 32 slots. With cue targets alone, 17 targets × 2 = 34, so only the first
// 16 fit. Beside a 12-speaker downmix, 20 slots remain, which fits 10 targets. Every later target
// is refused with "mix-slots".
TEST(MixSlotPlan, BudgetOfThirtyTwoSlots) {
    struct Case {
        const char* name;
        bool downmix;
        std::size_t accepted;
    };
    for (const Case& c : {Case{"cue targets alone", false, 16}, Case{"beside a 12-speaker downmix", true, 10}}) {
        SCOPED_TRACE(c.name);
        Scene scene;
        scene.addSource("src", "5.1", channels(0, 6));
        if (c.downmix) {
            scene.selectedSource = "src";
            scene.addDownmix("d", "7.1.4", channels(0, 12), true);
        }
        for (int k = 0; k < 17; ++k) {
            // Cue pairs start at 12, above the downmix channels 0–11. The last one, k = 16, lands
            // on 44/45, inside the 64-channel width.
            scene.monitors.push_back(cueTarget("cue" + std::to_string(k), cueRole(k), {12 + 2 * k, 13 + 2 * k}));
        }
        scene.outputs = 64;
        const auto plan = scene.plan();
        EXPECT_EQ(plan.slots.size(), 32u);
        EXPECT_EQ(plan.owners.size(), 32u);
        ASSERT_EQ(plan.cuePairs.size(), c.accepted);
        for (std::size_t k = 0; k < 17; ++k) {
            const std::string id = "cue" + std::to_string(k);
            // Accepted targets are always the lowest indices, so only the rest are checked.
            if (k < c.accepted) continue;
            EXPECT_EQ(plan.rejectedCues.at(id), "mix-slots");
            EXPECT_TRUE(plan.quotaRejected.contains(id));
        }
        EXPECT_EQ(plan.rejectedCues.size(), 17 - c.accepted);
    }
}

// d1 takes 12 slots (0–11) and the 16-speaker d2 takes 16 more (12–27), 28 in all. d3 would need
// 12 more (40 > 32) and is refused. d4 still fits at 30 slots, so a refusal does not stop later,
// smaller outputs.
TEST(MixSlotPlan, DownmixOutputBeyondTheBudgetGetsNoSlotAndIsSilencedInTheRoute) {
    Scene scene;
    scene.addSource("src", "5.1", channels(0, 6));
    scene.selectedSource = "src";
    scene.addDownmix("d1", "7.1.4", channels(0, 12), true);
    scene.addDownmix("d2", "9.1.6", channels(12, 16));
    scene.addDownmix("d3", "7.1.4", channels(28, 12));
    scene.addDownmix("d4", "2.0", {40, 41});
    const auto plan = scene.plan();

    EXPECT_EQ(plan.quotaRejected, (std::set<std::string>{"d3"}));
    // channels(start, count) here yields 0…27, the slot channels of d1 and d2.
    Channels expected = channels(0, 28);
    expected.insert(expected.end(), {40, 41});
    EXPECT_EQ(outChannels(plan), expected);
    // Owners run parallel to slots: index 27 is d2's last speaker and index 28 is d4's first.
    EXPECT_EQ(plan.owners[27], "d2");
    EXPECT_EQ(plan.owners[28], "d4");

    // No outputs are marked as processing for the main route.
    const std::set<std::string> processing;
    const Source& src = scene.sources[0];
    const auto main = RoutingEngine::buildMainRoutePlan({.source = src,
                                                         .primary = scene.monitors[0],
                                                         .monitors = scene.monitors,
                                                         .activeMonitorIDs = scene.active,
                                                         .processingMonitorIDs = processing});
    // routeAfterSlotQuota takes the main route and clears the entries that feed the quota-refused
    // output.
    const auto route = RoutingEngine::routeAfterSlotQuota(main, plan);
    for (std::size_t c = 0; c < 64; ++c) {
        // The 5.1 source feeds six of d3's twelve speakers; the rest stay the primary's, unrouted.
        const bool ofD3 = c >= 28 && c < 34;
        EXPECT_EQ(route[c], ofD3 ? -1 : main.route[c]) << c;
    }
    // The main route did feed channel 28, so the -1 seen there comes from the quota step.
    EXPECT_NE(main.route[28], -1);
}

// d1 is the selected output and keeps 0/1 even though the owner table gives channel 0 to "main".
// d2 loses 2, which is owned by "main", but keeps 3, which the table already gives to d2 itself.
// Only the lost channel appears in blocked.
TEST(MixSlotPlan, SelectedDownmixKeepsItsChannelsAndExtraOnesLoseTakenOnes) {
    Scene scene = twoDownmixOutputs({5, 6});
    scene.owners = RoutingEngine::ChannelOwners(64);
    (*scene.owners)[0] = "main";
    (*scene.owners)[2] = "main";
    (*scene.owners)[3] = "d2";
    const auto plan = scene.plan();
    EXPECT_EQ(outChannels(plan), (Channels{0, 1, 3}));
    EXPECT_EQ(plan.owners, (std::vector<std::optional<std::string>>{"d1", "d1", "d2"}));
    EXPECT_EQ(plan.blocked, (std::map<std::string, Channels>{{"d2", {2}}}));
    EXPECT_TRUE(plan.quotaRejected.empty());
    // The identity table passes stereo through.
    EXPECT_EQ(gains(slotOn(plan, 0)), (std::map<int, float>{{5, 1.0f}}));
    EXPECT_EQ(gains(slotOn(plan, 3)), (std::map<int, float>{{6, 1.0f}}));
}

// A 5.1 source on capture 0–5 is folded into a selected 2.0 downmix on 8/9. Each case varies one
// input and lists the expected non-zero gains per row. Index 3 is the LFE, which stays at unity
// except under Split.
TEST(MixSlotPlan, DownmixRows) {
    struct Case {
        const char* name;
        std::function<void(Scene&)> setUp;
        std::map<int, float> left;   // slot of the output's first channel
        std::map<int, float> right;  // slot of its second channel
    };
    // Expected gain of the -3 dB fold coefficients.
    const float c3 = decibels(-3.0f);
    const Case cases[] = {
        {"5.1 folds by the table, the LFE at unity under Direct", [](Scene&) {},
         {{0, 1.0f}, {2, c3}, {3, 1.0f}, {4, c3}}, {{1, 1.0f}, {2, c3}, {3, 1.0f}, {5, c3}}},
        {"Split drops the -inf LFE", [](Scene& s) { s.monitors[0].dolbyProfile = "Dolby Split LFE"; },
         {{0, 1.0f}, {2, c3}, {4, c3}}, {{1, 1.0f}, {2, c3}, {5, c3}}},
        {"flip puts the L coefficients on the R channel", [](Scene& s) { s.flip = true; },
         {{1, 1.0f}, {2, c3}, {3, 1.0f}, {5, c3}}, {{0, 1.0f}, {2, c3}, {3, 1.0f}, {4, c3}}},
        {"speaker trims are limited to -24...+12 dB, NaN silences",
         [](Scene& s) { s.sources[0].channelTrimDB = {20, -40, std::nanf(""), 0, 0, 0}; },
         {{0, decibels(12)}, {3, 1.0f}, {4, c3}}, {{1, decibels(-24)}, {3, 1.0f}, {5, c3}}},
        {"the source trim and cue sends take no part", [](Scene& s) {
             s.sources[0].trimDB = -20;
             for (CueSend& send : s.sources[0].cueSends) send.on = false;
         },
         {{0, 1.0f}, {2, c3}, {3, 1.0f}, {4, c3}}, {{1, 1.0f}, {2, c3}, {3, 1.0f}, {5, c3}}},
        {"a muted source keeps its slots with silent rows", [](Scene& s) { s.sources[0].muted = true; }, {}, {}},
        {"capture channels beyond the input width are left out", [](Scene& s) { s.inputs = 3; },
         {{0, 1.0f}, {2, c3}}, {{1, 1.0f}, {2, c3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        scene.addSource("src", "5.1", channels(0, 6));
        scene.selectedSource = "src";
        scene.addDownmix("d", "2.0", {8, 9}, true);
        c.setUp(scene);
        const auto plan = scene.plan();
        // Under flip the R speaker's slot comes first: slots follow the output's speakers.
        ASSERT_EQ(outChannels(plan), (scene.flip ? Channels{9, 8} : Channels{8, 9}));
        for (const auto& [channel, expected] : {std::pair{8, c.left}, std::pair{9, c.right}}) {
            const auto actual = gains(slotOn(plan, channel));
            // Sizes are compared first, so any extra non-zero coefficient fails the case as well
            // as a missing one.
            ASSERT_EQ(actual.size(), expected.size()) << channel;
            for (const auto& [capture, gain] : expected) {
                EXPECT_FLOAT_EQ(actual.at(capture), gain) << capture;
            }
        }
    }
}

// With no selected source, or a selected id no source has, the downmix output gets no slot. It is
// not counted as a quota refusal either. The cue target keeps its slots on 4/5.
TEST(MixSlotPlan, NoSelectedSourceMeansNoDownmixSlots) {
    for (const std::optional<std::string>& selected : {std::optional<std::string>(), std::optional<std::string>("gone")}) {
        Scene scene;
        scene.addSource("src", "2.0", {0, 1});
        scene.selectedSource = selected;
        scene.addDownmix("d", "2.0", {0, 1}, true);
        scene.monitors.push_back(cueTarget("c", MonitorRole::cueA, {4, 5}));
        const auto plan = scene.plan();
        EXPECT_EQ(outChannels(plan), (Channels{4, 5}));
        EXPECT_EQ(gains(slotOn(plan, 4)), (std::map<int, float>{{0, 1.0f}}));
        EXPECT_TRUE(plan.quotaRejected.empty());
    }
}

// A stereo source on capture 6/7 feeds cueB target "c", which reads cueSends[1]. Each case sets up
// the source and gives the expected gain of capture 6 on the left row. The cases pin the clamps:
// the send level to −96…0 dB, the speaker trim to −24…+12 dB. Any non-finite level or trim
// silences, including +inf, which is not clamped like +3 dB.
TEST(MixSlotPlan, CueFoldGains) {
    struct Case {
        const char* name;
        std::function<void(Source&)> setUp;
        float gain;  // of L on the left row
    };
    const Case cases[] = {
        {"0 dB", [](Source&) {}, 1.0f},
        {"+3 dB acts as 0 dB", [](Source& s) { s.cueSends[1].levelDB = 3; }, 1.0f},
        {"-120 dB acts as -96 dB", [](Source& s) { s.cueSends[1].levelDB = -120; }, decibels(-96)},
        {"send and source trim multiply",
         [](Source& s) {
             s.cueSends[1].levelDB = -6;
             s.trimDB = -10;
         },
         decibels(-6) * decibels(-10)},
        {"speaker trim +20 dB acts as +12 dB", [](Source& s) { s.channelTrimDB = {20, 0}; }, decibels(12)},
        {"speaker trim -40 dB acts as -24 dB", [](Source& s) { s.channelTrimDB = {-40, 0}; }, decibels(-24)},
        {"a send that is off", [](Source& s) { s.cueSends[1].on = false; }, 0},
        {"a muted source", [](Source& s) { s.muted = true; }, 0},
        {"a send on another bus only",
         [](Source& s) {
             s.cueSends[1].on = false;
             s.cueSends[2].on = true;
         },
         0},
        {"a NaN send level", [](Source& s) { s.cueSends[1].levelDB = std::nanf(""); }, 0},
        {"an infinite send level", [](Source& s) { s.cueSends[1].levelDB = INFINITY; }, 0},
        {"a NaN source trim", [](Source& s) { s.trimDB = std::nanf(""); }, 0},
        {"a -inf source trim", [](Source& s) { s.trimDB = -INFINITY; }, 0},
        {"a NaN speaker trim drops that speaker", [](Source& s) { s.channelTrimDB = {std::nanf(""), 0}; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        Source& src = scene.addSource("src", "2.0", {6, 7});
        c.setUp(src);
        scene.monitors.push_back(cueTarget("c", MonitorRole::cueB, {20, 21}));
        const auto plan = scene.plan();
        ASSERT_EQ(plan.cuePairs.size(), 1u);
        const auto left = gains(slotOn(plan, 20));
        // A zero gain is checked as absence, because gains() drops zero coefficients.
        if (c.gain == 0) {
            EXPECT_FALSE(left.contains(6));
        } else {
            EXPECT_FLOAT_EQ(left.at(6), c.gain);
        }
        // The source's R never reaches the left row of a stereo fold.
        EXPECT_FALSE(left.contains(7));
    }
}

// Sources add into the same rows. a gives capture 0/1 and b's 5.1 gives 2–7, with C at -3 dB, LFE
// at unity and the surrounds at -3 dB. quiet shares capture 0/1 but has its cueA send off, so
// capture 0 stays at 1.0. Only the target's own cueFlipLR swaps the rows.
TEST(MixSlotPlan, CueFoldsAddSourcesAndFlipExchangesRows) {
    for (const bool flip : {false, true}) {
        SCOPED_TRACE(flip);
        Scene scene;
        scene.addSource("a", "2.0", {0, 1});
        scene.addSource("b", "5.1", channels(2, 6));
        scene.addSource("quiet", "2.0", {0, 1}).cueSends[0].on = false;
        Rovoruv cue = cueTarget("c", MonitorRole::cueA, {20, 21});
        cue.cueFlipLR = flip;
        scene.monitors.push_back(cue);
        scene.flip = true;  // the main flip has no say over cue folds
        const auto plan = scene.plan();
        const float c3 = decibels(-3);
        const std::map<int, float> left{{0, 1.0f}, {2, 1.0f}, {4, c3}, {5, 1.0f}, {6, c3}};
        const std::map<int, float> right{{1, 1.0f}, {3, 1.0f}, {4, c3}, {5, 1.0f}, {7, c3}};
        ASSERT_EQ(outChannels(plan), (Channels{20, 21}));
        EXPECT_EQ(gains(slotOn(plan, 20)), flip ? right : left);
        EXPECT_EQ(gains(slotOn(plan, 21)), flip ? left : right);
    }
}

// Each cue target applies its own dolbyProfile to the same 5.1 source. An unknown profile name
// keeps the LFE as Direct does.
TEST(MixSlotPlan, EachCueTargetFoldsWithItsOwnProfile) {
    Scene scene;
    scene.addSource("src", "5.1", channels(0, 6));
    Rovoruv split = cueTarget("split", MonitorRole::cueB, {22, 23});
    split.dolbyProfile = "Dolby Split LFE";
    Rovoruv unknown = cueTarget("unknown", MonitorRole::cueC, {24, 25});
    unknown.dolbyProfile = "No such profile";
    scene.monitors = {cueTarget("direct", MonitorRole::cueA, {20, 21}), split, unknown};
    const auto plan = scene.plan();
    // The LFE (capture channel 3) reaches a fold only under the Direct profile.
    EXPECT_EQ(gains(slotOn(plan, 20)).count(3), 1u);
    EXPECT_EQ(gains(slotOn(plan, 22)).count(3), 0u);
    EXPECT_EQ(gains(slotOn(plan, 23)).count(3), 0u);
    EXPECT_EQ(gains(slotOn(plan, 24)).count(3), 1u);
}

// Source layouts that have no table entry use the built-in fold: L/R at unity, and the centre,
// surrounds and heights at 0.707 to their side. That covers 2.0 once "Stereo" is erased, and
// 5.1.2. Each such layout is listed once, in source order, even with two cue targets folding.
TEST(MixSlotPlan, LayoutsTheTableLacksFoldWithTheBuiltInFold) {
    Scene scene;
    scene.table.erase("Stereo");
    scene.addSource("stereo", "2.0", {0, 1});
    scene.addSource("height", "5.1.2", channels(2, 8));
    scene.addSource("table", "5.1", channels(10, 6));
    scene.monitors = {cueTarget("c1", MonitorRole::cueA, {30, 31}), cueTarget("c2", MonitorRole::cueC, {32, 33})};
    const auto plan = scene.plan();

    const std::vector<std::string> expected{"2.0", "5.1.2"};
    EXPECT_EQ(plan.cueFallbackLayouts, expected);
    EXPECT_EQ(RoutingEngine::lastCueFallbackLayouts(), expected);
    const float k = 0.707f, c3 = decibels(-3);
    // Capture 0/2 are the L speakers of stereo and height, and 4/6/8 are height's C, surround and
    // top. 10–15 is the table-folded 5.1, whose LFE at 13 is at unity.
    const std::map<int, float> left{{0, 1.0f}, {2, 1.0f}, {4, k}, {6, k}, {8, k},
                                    {10, 1.0f}, {12, c3}, {13, 1.0f}, {14, c3}};
    EXPECT_EQ(gains(slotOn(plan, 30)), left);
    EXPECT_EQ(gains(slotOn(plan, 32)), left);

    // An empty table folds everything with the built-in fold.
    scene.table.clear();
    EXPECT_EQ(scene.plan().cueFallbackLayouts, (std::vector<std::string>{"2.0", "5.1.2", "5.1"}));
}

// A plan built by hand to pin ownerID's lookup order. Cue-pair channels, Subs included, come
// first, so channel 10 is "cue" despite slot owner "d". Then come slot owners, so 3 is "d" over
// the table. A slot with no owner falls through to the table (4 gives "main"). Any channel outside
// the table's size, -1, 64, or 5 against a 3-entry table, gives no owner.
TEST(MixSlotPlan, OwnerOfAChannel) {
    RoutingEngine::MixSlotPlan plan;
    plan.cuePairs = {{"cue", 0, 10, 11, {12}}};
    plan.slots = {{10, {}}, {3, {}}, {4, {}}};
    plan.owners = {std::string("d"), std::string("d"), std::nullopt};
    RoutingEngine::ChannelOwners table(64);
    table[10] = "main";
    table[3] = "main";
    table[4] = "main";
    table[5] = "main";
    struct Case {
        std::int64_t channel;
        std::optional<std::string> owner;
    };
    for (const Case& c : {Case{10, "cue"}, Case{12, "cue"}, Case{3, "d"}, Case{4, "main"}, Case{5, "main"},
                          Case{6, std::nullopt}, Case{-1, std::nullopt}, Case{64, std::nullopt}}) {
        EXPECT_EQ(plan.ownerID(c.channel, table), c.owner) << c.channel;
    }
    EXPECT_EQ(plan.ownerID(5, RoutingEngine::ChannelOwners(3)), std::nullopt);
}

TEST(MixSlotPlan, PlainSlotsIgnoreOwnersAndPriorRefusals) {
    Scene scene = twoDownmixOutputs({0, 1});
    // Every channel is owned elsewhere and d2 is refused beforehand. buildMixSlots still returns
    // all four downmix slots, d2's first on channel 2.
    scene.owners = RoutingEngine::ChannelOwners(64, std::string("other"));
    scene.rejected = {"d2"};
    const auto slots = RoutingEngine::buildMixSlots({.sources = scene.sources,
                                                     .monitors = scene.monitors,
                                                     .selectedSourceID = scene.selectedSource,
                                                     .selectedMonitorID = scene.selectedMonitor,
                                                     .activeMonitorIDs = scene.active,
                                                     .channelOwnerIDs = scene.owners,
                                                     .rejectedMonitorIDs = scene.rejected,
                                                     .profiles = &scene.profiles,
                                                     .table = &scene.table});
    ASSERT_EQ(slots.size(), 4u);
    EXPECT_EQ(slots[2].outCh, 2);
}

// CueDownmix::gains maps a speaker label to its left and right gains. L and R go to their own side
// at unity, LFE labels go nowhere, left- or right-named labels go to that side at 0.707, and
// centre-like or unknown labels, the empty one included, go to both at 0.707. An unknown layout
// name folds as plain stereo, a 2.0 layout listing R first still yields L then R, and an empty
// layout yields nothing.
TEST(CueDownmix, StereoFoldOfEachLabel) {
    struct Case {
        const char* label;
        float l, r;
    };
    const float k = 0.707f;
    for (const Case& c : {Case{"L", 1, 0}, Case{"R", 0, 1}, Case{"C", k, k}, Case{"Cs", k, k}, Case{"LFE", 0, 0},
                          Case{"LFE2", 0, 0}, Case{"Lrs", k, 0}, Case{"Ltm", k, 0}, Case{"Rw", 0, k},
                          Case{"Rtr", 0, k}, Case{"Lvh", k, 0}, Case{"Rb", 0, k}, Case{"Ts", k, k}, Case{"", k, k}}) {
        EXPECT_EQ(CueDownmix::gains(c.label), (CueDownmix::Gains{c.l, c.r})) << c.label;
    }
    EXPECT_EQ(CueDownmix::coefficients("no such layout"),
              (std::vector<CueDownmix::Coefficient>{{"L", 1, 0}, {"R", 0, 1}}));
    SpeakerLayout reversed{"2.0", {{"R", "R", SpeakerLayer::bed, 30}, {"L", "L", SpeakerLayer::bed, -30}}};
    EXPECT_EQ(CueDownmix::coefficients(reversed), (std::vector<CueDownmix::Coefficient>{{"L", 1, 0}, {"R", 0, 1}}));
    const auto fiveOne = CueDownmix::coefficients("5.1");
    ASSERT_EQ(fiveOne.size(), 6u);
    EXPECT_EQ(fiveOne[3], (CueDownmix::Coefficient{"LFE", 0, 0}));
    EXPECT_TRUE(CueDownmix::coefficients(SpeakerLayout{"empty", {}}).empty());
}
