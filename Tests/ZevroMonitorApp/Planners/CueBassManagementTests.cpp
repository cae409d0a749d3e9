/*
 * Tests CueBassManagement::configurations, which turns cue targets and their channel pairs into
 * bass-management targets for output devices. Scene holds one bass-managed stereo cue B target
 * "c1" on device "AB", one pair for it, and the joint-space offset of each device UID. Each test
 * edits a fresh scene and calls plan. The cases check the built configuration and its state
 * identity, which targets qualify, and which crossover settings feed the L and R channels.
 */
#include <gtest/gtest.h>

#include <functional>

#include "ZevroMonitorApp/Model/SpeakerLayout.h"
#include "ZevroMonitorApp/Planners/CueBassManagement.h"
#include "ZevroMonitorApp/Support/PlannerFixtures.h"

using namespace zevro;
using namespace zevro::testing_support;

namespace {

// Every value comes from hpHz, so a channel's settings can be traced to their source. For example,
// hpHz 60 gives lpHz 70 and delayMs 0.6.
BMChannelSetting setting(float hpHz) {
    BMChannelSetting s;
    s.on = true;
    s.hpHz = hpHz;
    s.hpSlope = 24;
    s.sendOn = {true, false, true, false};
    s.sendDB = {-1, -2, -3, -4};
    s.lpHz = hpHz + 10;
    s.lpSlope = 112;
    s.delayMs = hpHz / 100;
    return s;
}

/// A bass-managed stereo cue B target on device "AB" (joint channels 8 on),
/// its fold on 10/11 and its Sub on 12.
struct Scene {
    std::vector<Rovoruv> cues;
    std::vector<RoutingEngine::CuePair> pairs{{"c1", 1, 10, 11, {12}}};
    std::optional<std::string> defaultUID;
    // AB starts at joint channel 8, so joint channels 10, 11 and 12 are device channels 2, 3 and
    // 4.
    std::map<std::string, std::int64_t> offsets{{"AB", 8}};

    Scene() {
        Rovoruv cue = cueTarget("c1", MonitorRole::cueB, {10, 11});
        cue.deviceUID = "AB";
        cue.bassManagement.enabled = true;
        cue.bassManagement.lfeFilterOn = true;
        cue.bassManagement.channels = {setting(60), setting(70)};
        cue.bassManagement.subs[0] = SubSetting{12, -2, 1.5f, false, true, true};
        cues.push_back(cue);
    }
    Rovoruv& cue() { return cues[0]; }
    std::vector<OutputBassManagementTarget> plan() const {
        return CueBassManagement::configurations(cues, pairs, 12, defaultUID, offsets);
    }
};

}  // namespace

TEST(CueBassManagement, QualifyingPairBecomesATarget) {
    Scene scene;
    const auto targets = scene.plan();
    ASSERT_EQ(targets.size(), 1u);
    const OutputBassManagementTarget& t = targets[0];
    EXPECT_EQ(t.id, "c1");
    EXPECT_EQ(t.rejection, std::nullopt);
    const BMConfig& c = t.configuration;
    EXPECT_EQ(c.stateIdentity, "2:122:c12:AB1:11:21:31:4");
    EXPECT_TRUE(c.enabled);
    EXPECT_TRUE(c.lfeFilterOn);
    ASSERT_EQ(c.channels.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        const BMChannelSetting& s = scene.cue().bassManagement.channels[k];
        // The expected config is built from the same setting the cue holds for channel k, with
        // trailing arguments false and 0. It is paired with joint output channel 10 + k.
        const BMChannelConfig expected =
            BMChannelConfig::make(s.on, s.hpHz, s.hpSlope, std::vector<bool>(s.sendOn.begin(), s.sendOn.end()),
                                  std::vector<float>(s.sendDB.begin(), s.sendDB.end()), s.lpHz, s.lpSlope, s.delayMs,
                                  false, 0);
        EXPECT_EQ(c.channels[k], (BMChannelEntry{static_cast<int>(10 + k), expected}));
    }
    // Every Sub slot, the unassigned ones included.
    ASSERT_EQ(c.subs.size(), 4u);
    EXPECT_EQ(c.subs[0], (BMSubConfig{12, -2, 1.5f, false, true, true}));
    // Unassigned slots equal a default BMSubConfig.
    EXPECT_EQ(c.subs[1], BMSubConfig{});
}

TEST(CueBassManagement, IdentityUsesDeviceRelativeChannels) {
    Scene scene;
    scene.pairs[0].subChannels.clear();
    EXPECT_EQ(scene.plan()[0].configuration.stateIdentity, "2:122:c12:AB1:11:21:3");
    // Moving the device in the joint space keeps the identity.
    scene.offsets["AB"] = 20;
    scene.pairs[0] = {"c1", 1, 22, 23, {}};
    EXPECT_EQ(scene.plan()[0].configuration.stateIdentity, "2:122:c12:AB1:11:21:3");
}

TEST(CueBassManagement, PairsThatDoNotQualifyYieldNothing) {
    // This layout puts L third, so a target using it needs at least three crossover settings. It
    // is removed at the end of the test.
    SpeakerLayout::setTestOnlyLayout(
        {"R first", {{"R", "R", SpeakerLayer::bed, 30}, {"C", "C", SpeakerLayer::bed, 0}, {"L", "L", SpeakerLayer::bed, -30}}});
    struct Case {
        const char* name;
        std::function<void(Scene&)> setUp;
        bool yields;
    };
    // Without a pinned device, the default UID is used. A Sub at joint 7 lies below AB's offset of
    // 8, and 64 is past channel 63. A single setting cannot cover both L and R. Two targets
    // sharing an id and role yield none. An unknown layout name reads as stereo. Under "R first",
    // L needs a third setting, which the scene lacks.
    const Case cases[] = {
        {"bass management off", [](Scene& s) { s.cue().bassManagement.enabled = false; }, false},
        {"no pinned device and no bus device", [](Scene& s) { s.cue().deviceUID.reset(); }, false},
        {"no pinned device, the bus device",
         [](Scene& s) {
             s.cue().deviceUID.reset();
             s.defaultUID = "AB";
         },
         true},
        {"an unreadable UID", [](Scene& s) { s.cue().deviceUID = "?"; }, false},
        {"an empty UID", [](Scene& s) { s.cue().deviceUID = ""; }, false},
        {"a device without an offset", [](Scene& s) { s.offsets = {{"XY", 0}}; }, false},
        {"a Sub below the device's first channel", [](Scene& s) { s.pairs[0].subChannels = {7}; }, false},
        {"a channel above 63", [](Scene& s) { s.pairs[0].subChannels = {64}; }, false},
        {"a single crossover setting", [](Scene& s) { s.cue().bassManagement.channels.resize(1); }, false},
        {"two targets with the id and role", [](Scene& s) { s.cues.push_back(s.cue()); }, false},
        {"another role", [](Scene& s) { s.cue().role = MonitorRole::cueC; }, false},
        {"a layout name without a layout reads as stereo", [](Scene& s) { s.cue().layoutName = "odd"; }, true},
        {"L beyond the crossover settings", [](Scene& s) { s.cue().layoutName = "R first"; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Scene for each case keeps edits from leaking between cases.
        Scene scene;
        c.setUp(scene);
        EXPECT_EQ(scene.plan().size(), c.yields ? 1u : 0u);
    }
    SpeakerLayout::removeTestOnlyLayout("R first");
}

TEST(CueBassManagement, OnlyTheLAndRSpeakersAreBassManaged) {
    SpeakerLayout::setTestOnlyLayout(
        {"R first", {{"R", "R", SpeakerLayer::bed, 30}, {"C", "C", SpeakerLayer::bed, 0}, {"L", "L", SpeakerLayer::bed, -30}}});
    Scene scene;
    scene.cue().layoutName = "R first";
    scene.cue().bassManagement.channels = {setting(60), setting(70), setting(80)};
    scene.pairs.push_back({"other", 2, 20, 21, {}});  // no such target
    const auto targets = scene.plan();
    ASSERT_EQ(targets.size(), 1u);
    // Settings are picked by the speaker's index in the layout. L is index 2 in "R first", so its
    // channel on joint 10 gets the third setting (80 Hz) and R gets the first (60 Hz). The extra
    // pair names no target and adds nothing.
    EXPECT_EQ(targets[0].configuration.channels[0].cfg.hpHz, 80);  // L is the third speaker
    EXPECT_EQ(targets[0].configuration.channels[1].cfg.hpHz, 60);
    EXPECT_EQ(targets[0].configuration.channels[0].outCh, 10);

    // A 5.1 target: the settings of its L and R, never of C, LFE or the surrounds.
    Scene fiveOne;
    fiveOne.cue().layoutName = "5.1";
    fiveOne.cue().bassManagement.channels = {setting(61), setting(62), setting(63), setting(64), setting(65), setting(66)};
    const auto t = fiveOne.plan();
    ASSERT_EQ(t.size(), 1u);
    ASSERT_EQ(t[0].configuration.channels.size(), 2u);
    // In 5.1, L and R are indices 0 and 1, so only the first two of the six settings are used.
    EXPECT_EQ(t[0].configuration.channels[0].cfg.hpHz, 61);
    EXPECT_EQ(t[0].configuration.channels[1].cfg.hpHz, 62);
    SpeakerLayout::removeTestOnlyLayout("R first");
}
