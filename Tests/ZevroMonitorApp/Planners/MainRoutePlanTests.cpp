/*
 * Tests `buildMainRoutePlan`, which maps each output channel to a route value. That value is the
 * source input channel, -1 for a claimed but silent channel, or 0 for an untouched one. Next to it
 * sit a `mask` of routed channels, `primaryClaims`, an `ownerIndex` into `owners`, and the
 * conflicts between outputs wanting the same channel. `Scene` always uses its first output as the
 * primary and lets `outputs` set the width. `held` and `ownersOf` reduce a plan to channel maps so
 * each case can compare against a literal.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "ZevroMonitorApp/Planners/RoutingEngine.h"
#include "ZevroMonitorApp/Support/RoutingFixtures.h"

using namespace zevro;
using namespace zevro::testing_support;

namespace {

using Conflict = RoutingEngine::MainRouteConflict;

/// A main-route scene on a 64-channel output: a source, the selected output
/// and any extra outputs, all active.
struct Scene {
    Source src = source("s", "7.1.4", channels(0, 12));
    std::vector<Rovoruv> monitors;
    std::vector<std::string> active;
    std::set<std::string> processing;
    // The output width given to the planner; one case narrows it to 4.
    int outputs = 64;

    // Returns the scene for chaining; `playing` false adds the output without listing it as
    // active.
    Scene& add(Rovoruv monitor, bool playing = true) {
        if (playing) active.push_back(monitor.id);
        monitors.push_back(std::move(monitor));
        return *this;
    }
    RoutingEngine::MainRoutePlan plan() const {
        return RoutingEngine::buildMainRoutePlan({.source = src,
                                                  .primary = monitors.front(),
                                                  .monitors = monitors,
                                                  .activeMonitorIDs = active,
                                                  .inputChannels = 64,
                                                  .outputChannels = outputs,
                                                  .flipLR = false,
                                                  .processingMonitorIDs = processing});
    }
};

/// Channel → route value of the channels that are routed or claimed.
std::map<int, int> held(const RoutingEngine::MainRoutePlan& plan) {
    std::map<int, int> result;
    for (std::size_t c = 0; c < 64; ++c) {
        // Claimed-only channels are kept too, so a silent claim shows as -1 rather than
        // disappearing.
        if (plan.mask[c] || plan.primaryClaims[c]) result[static_cast<int>(c)] = plan.route[c];
    }
    return result;
}

std::map<int, std::string> ownersOf(const RoutingEngine::MainRoutePlan& plan) {
    std::map<int, std::string> result;
    const auto ids = plan.channelOwnerIDs();
    // Every width tested gives a 64-entry owner list.
    EXPECT_EQ(ids.size(), 64u);
    for (std::size_t c = 0; c < ids.size(); ++c) {
        if (ids[c]) result[static_cast<int>(c)] = *ids[c];
    }
    return result;
}

}  // namespace

TEST(MainRoutePlan, CueRolePrimaryClaimsNothingAndSilencesEverything) {
    Scene scene;
    scene.add(output("cue", "2.0", {0, 1}, std::nullopt, MonitorRole::cueB)).add(output("x", "2.0", {2, 3}));
    const auto plan = scene.plan();
    for (std::size_t c = 0; c < 64; ++c) {
        // A cue-role primary routes nothing and silences all channels, even though another output
        // "x" is active.
        EXPECT_EQ(plan.route[c], -1);
        EXPECT_FALSE(plan.mask[c] || plan.primaryClaims[c]);
        EXPECT_EQ(plan.ownerIndex[c], 0);
    }
    ASSERT_EQ(plan.owners.size(), 1u);
    EXPECT_EQ(plan.owners[0].id, "cue");
    EXPECT_TRUE(plan.conflicts.empty());
    EXPECT_TRUE(ownersOf(plan).empty());
}

TEST(MainRoutePlan, PrimaryHoldsItsProcessingSubAndDownmixChannels) {
    using M = std::map<int, int>;
    struct Case {
        const char* name;
        std::function<void(Scene&)> setUp;
        M expected;  // routed or claimed channel → route value
        M claimedOnly;
    };
    const auto stereoSource = [](Scene& s) { s.src = source("s", "2.0", {4, 5}); };
    // The route value is the source's input channel: a 2.0 source on inputs 4 and 5 puts 4 and 5
    // on outputs 0 and 1. A processing primary claims every speaker channel and leaves those
    // without a feed at -1. The downmix renderer claims the rest with 0 instead of -1. Claims stop
    // at the width.
    const Case cases[] = {
        {"a 2.0 source on a plain 7.1.4 output routes two channels", stereoSource, M{{0, 4}, {1, 5}}, M{}},
        {"a processing output claims all, unfed ones silent",
         [&](Scene& s) {
             stereoSource(s);
             s.processing.insert("p");
         },
         M{{0, 4}, {1, 5}, {2, -1}, {3, -1}, {4, -1}, {5, -1}, {6, -1}, {7, -1}, {8, -1}, {9, -1}, {10, -1}, {11, -1}},
         M{{2, -1}, {3, -1}, {4, -1}, {5, -1}, {6, -1}, {7, -1}, {8, -1}, {9, -1}, {10, -1}, {11, -1}}},
        {"a Sub outside the speakers is claimed silent, one inside keeps its feed",
         [](Scene& s) {
             auto& bm = s.monitors[0].bassManagement;
             bm.enabled = true;
             bm.subs[0].outCh = 20;
             bm.subs[1].outCh = 3;
             // 70 is beyond the 64-channel width, so it is neither routed nor claimed.
             bm.subs[2].outCh = 70;  // beyond the width: ignored
         },
         M{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}, {10, 10}, {11, 11}, {20, -1}},
         M{{20, -1}}},
        {"the downmix renderer claims without silencing",
         [&](Scene& s) {
             stereoSource(s);
             s.monitors[0].renderer = MonitorRenderer::dolbyDownmix;
         },
         M{{0, 4}, {1, 5}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}, {10, 0}, {11, 0}},
         M{{2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}, {10, 0}, {11, 0}}},
        {"claims stop at the output width",
         [&](Scene& s) {
             stereoSource(s);
             s.processing.insert("p");
             s.outputs = 4;
         },
         M{{0, 4}, {1, 5}, {2, -1}, {3, -1}}, M{{2, -1}, {3, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        scene.add(output("p", "7.1.4", channels(0, 12)));
        c.setUp(scene);
        const auto plan = scene.plan();
        EXPECT_EQ(held(plan), c.expected);
        // Channels the primary claims without routing them.
        M claimedOnly;
        for (std::size_t ch = 0; ch < 64; ++ch) {
            if (plan.primaryClaims[ch] && !plan.mask[ch]) claimedOnly[static_cast<int>(ch)] = plan.route[ch];
        }
        EXPECT_EQ(claimedOnly, c.claimedOnly);
        // Untouched channels read 0, the same as input 0, so only `mask` and `primaryClaims` tell
        // them apart.
        for (std::size_t ch = 0; ch < 64; ++ch) {
            if (!plan.mask[ch] && !plan.primaryClaims[ch]) {
                EXPECT_EQ(plan.route[ch], 0) << ch;
            }
        }
        for (const auto& [ch, owner] : ownersOf(plan)) {
            EXPECT_EQ(owner, "p") << ch;
        }
        // Every channel the primary holds, routed or claimed, names "p" as its owner.
        EXPECT_EQ(ownersOf(plan).size(), c.expected.size());
    }
}

TEST(MainRoutePlan, ExtraOutputsTakeOnlyFreeChannels) {
    struct Case {
        const char* name;
        std::function<void(Scene&)> setUp;
        std::map<int, std::string> owners;
        std::vector<Conflict> conflicts;
    };
    const auto stereo = [](std::string id, std::vector<std::int64_t> map) { return output(id, "2.0", std::move(map)); };
    // A conflict lists the refused output, the owner of its lowest refused channel, and all
    // channels refused. The earlier output "a" keeps both shared channels, so "b" is refused 2 and
    // 3, and "c" loses 3 but keeps 4. A channel the primary merely claims still beats an extra
    // output. "wide" is refused 1 (held by "p") and 2 (held by "b"), and the single conflict names
    // "p".
    const Case cases[] = {
        {"the earlier extra output keeps a shared channel",
         [&](Scene& s) { s.add(stereo("a", {2, 3})).add(stereo("b", {3, 2})).add(stereo("c", {3, 4})); },
         {{0, "p"}, {1, "p"}, {2, "a"}, {3, "a"}, {4, "c"}},
         {{"b", "a", {2, 3}}, {"c", "a", {3}}}},
        {"a channel the primary only claims is refused, the primary winning",
         [&](Scene& s) {
             s.processing.insert("p");
             s.monitors[0] = output("p", "5.1", channels(0, 6));
             s.src = source("s", "2.0", {0, 1});
             s.add(stereo("a", {5, 6}));
         },
         {{0, "p"}, {1, "p"}, {2, "p"}, {3, "p"}, {4, "p"}, {5, "p"}, {6, "a"}},
         {{"a", "p", {5}}}},
        {"one conflict names the owner of the lowest refused channel",
         [&](Scene& s) {
             s.add(stereo("b", {2, 3}));
             s.add(output("wide", "5.1", {1, 9, 2, 10, 11, 12}));
             s.processing.insert("wide");  // holds all six channels
         },
         {{0, "p"}, {1, "p"}, {2, "b"}, {3, "b"}, {9, "wide"}, {10, "wide"}, {11, "wide"}, {12, "wide"}},
         {{"wide", "p", {1, 2}}}},
        {"cue targets and unknown ids in the active list are ignored",
         [&](Scene& s) {
             s.add(output("cue", "2.0", {2, 3}, std::nullopt, MonitorRole::cueA));
             s.active.push_back("nobody");
         },
         {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        scene.src = source("s", "2.0", {0, 1});
        scene.add(stereo("p", {0, 1}));
        c.setUp(scene);
        const auto plan = scene.plan();
        auto expectedOwners = c.owners;
        // An empty expected map stands for the primary's own two channels alone.
        if (expectedOwners.empty()) expectedOwners = {{0, "p"}, {1, "p"}};
        EXPECT_EQ(ownersOf(plan), expectedOwners);
        EXPECT_EQ(plan.conflicts, c.conflicts);
    }
}

TEST(MainRoutePlan, ExtraOutputsPlayTheirOwnRouteWithoutPrimaryOnlyRenderers) {
    Scene scene;
    scene.src = source("s", "5.1", channels(10, 6));
    scene.add(output("p", "2.0", {0, 1}));
    Rovoruv spatial = output("sp", "2.0", {2, 3});
    spatial.renderer = MonitorRenderer::appleSpatial;
    Rovoruv room = output("rm", "5.1", channels(20, 6));
    room.renderer = MonitorRenderer::fentoRoom;
    room.bassManagement.enabled = true;
    room.bassManagement.subs[0].outCh = 30;
    Rovoruv downmix = output("dm", "2.0", {40, 41});
    downmix.renderer = MonitorRenderer::dolbyDownmix;
    scene.add(spatial).add(room).add(downmix);
    scene.processing = {"rm"};
    const auto plan = scene.plan();

    ASSERT_EQ(plan.owners.size(), 4u);
    // Apple Spatial and the room renderer act only on the primary, so extra outputs fall back to
    // none. The downmix renderer is kept.
    EXPECT_EQ(plan.owners[1].renderer, MonitorRenderer::none);
    EXPECT_EQ(plan.owners[2].renderer, MonitorRenderer::none);
    EXPECT_EQ(plan.owners[3].renderer, MonitorRenderer::dolbyDownmix);
    // Each extra output plays its own route of the 5.1 source on 10..15. The 2.0 outputs get
    // inputs 10 and 11, the 5.1 room output gets all six, and its Sub at 30 is silent.
    EXPECT_EQ(held(plan), (std::map<int, int>{{0, 10},
                                              {1, 11},
                                              {2, 10},
                                              {3, 11},
                                              {20, 10},
                                              {21, 11},
                                              {22, 12},
                                              {23, 13},
                                              {24, 14},
                                              {25, 15},
                                              {30, -1},
                                              {40, 10},
                                              {41, 11}}));
    // An extra output's Sub channel enters the mask, not the primary's claims.
    EXPECT_TRUE(plan.mask[30]);
    EXPECT_FALSE(plan.primaryClaims[30]);
    // Owner 2 is "rm", the room output that owns Sub channel 30.
    EXPECT_EQ(plan.ownerIndex[30], 2);
    EXPECT_TRUE(plan.conflicts.empty());
}
