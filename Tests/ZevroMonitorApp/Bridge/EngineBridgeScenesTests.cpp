/*
 * Exercises scene capture and recall, A/B recall with optional loudness matching, the remote level
 * policy, and macros run against the bridge, all on a stereo studio configuration. ScenesTest
 * points AppDefaults at the fixture's preferences, so a test can turn on abLevelMatch with
 * preferences->set, and starts a 2.0 bridge before every test. The remote policy is static on
 * EngineBridge, so TearDown puts it back to full control before the base teardown and only then
 * drops the override store. Tests that queue work call settle(), which runs the engine-queue
 * passes and then the main-loop posts they left behind.
 */
#include "ZevroMonitorApp/Actions/MacroRunner.h"
#include "ZevroMonitorApp/Bridge/BridgeFixture.h"
#include "ZevroMonitorApp/Loudness/LoudnessPlatform.h"
#include "ZevroMonitorApp/Shell/AppDefaults.h"

namespace zevro {
namespace {

using testing_support::BridgeTest;
using testing_support::studioConfig;

// Only the integrated value and the block count are set; every other field keeps
// LoudnessSnapshot's defaults.
LoudnessSnapshot integrated(float lufs) {
    LoudnessSnapshot s;
    s.integrated = lufs;
    s.blocks = 40;
    return s;
}

class ScenesTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        // From here on, AppDefaults reads and writes the fixture's preferences store, which is how
        // abLevelMatch reaches the bridge.
        AppDefaults::setOverrideStore(preferences);
        start(studioConfig("2.0", "2.0", {0, 1}));
    }
    void TearDown() override {
        // Tests switch to lowerOnly; without this reset the static policy would carry over into
        // the next test.
        EngineBridge::setRemotePolicy(EngineBridge::RemoteLevelPolicy::fullControl);
        BridgeTest::TearDown();
        AppDefaults::setOverrideStore(nullptr);
    }

    /// A scene of the present state under `name`, saved in the store.
    Scene saveScene(const std::string& name, float volumeDB) {
        Scene scene = bridge->captureScene(name);
        // The volume is overwritten after capture, so a saved scene can hold a level other than
        // the bridge's present one.
        scene.volumeDB = volumeDB;
        bridge->sceneStore().save(scene);
        return scene;
    }

    void measure(const std::string& name, float lufs) {
        // Only the second snapshot of the pair carries a reading; the first is left default.
        bridge->recordSceneLoudness(name, EngineBridge::LoudnessPair{LoudnessSnapshot{}, integrated(lufs)});
    }

    void settle() {
        // Engine passes go first so that any main-queue posts they make are already due when
        // runDue runs.
        engineQueue->drain();
        loop.runDue();
    }
};

// The first recall changes only the dim level and shows that the main section state comes from the
// scene. The second recall of the untouched capture restores the channel map {0, 1} and the volume
// of -30 dB, and it fires onVolumeRecalled exactly once. It also marks "mix" as current and leaves
// CUT engaged, with no unmute call.
TEST_F(ScenesTest, ARecallRestoresTheCapturedStateAndLeavesCutOn) {
    bridge->setVolumeDB(-30.0f);
    const Scene captured = bridge->captureScene("mix");
    EXPECT_EQ(captured.volumeDB, -30.0f);
    EXPECT_EQ(captured.routing, model->routingConfig());
    EXPECT_EQ(captured.layoutName, model->currentLayoutName());

    model->routingConfig().outputBus.monitors[0].channelMap = {4, 5};
    bridge->setVolumeDB(-10.0f);
    MainSectionState changed = bridge->mainState();
    changed.dimDB = -30.0f;
    Scene other = captured;
    other.main = changed;
    bridge->recallScene(other);
    settle();
    EXPECT_EQ(bridge->mainState().dimDB, -30.0f);

    std::vector<float> recalledVolumes;
    bridge->onVolumeRecalled = [&](float v) { recalledVolumes.push_back(v); };
    bridge->recallScene(captured);
    settle();
    EXPECT_EQ(model->routingConfig().outputBus.monitors[0].channelMap, (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(bridge->requestedVolumeDB(), -30.0f);
    EXPECT_EQ(recalledVolumes, std::vector<float>{-30.0f});
    EXPECT_EQ(bridge->mainState(), captured.main);
    EXPECT_TRUE(engine->masterMuted) << "a recall engages CUT and leaves it engaged";
    EXPECT_TRUE(engine->callsStartingWith("setMuted 0").empty());
    EXPECT_EQ(bridge->sceneStore().currentName(), "mix");
    EXPECT_EQ(engine->route.at(0), 0) << "the routing pass ran";
}

struct MatchRow {
    float target;
    float current;
    float requested;
    float offset;
    float recalled;
};

TEST_F(ScenesTest, ABRecallMatchesTheLoudnessOfTheOutgoingScene) {
    saveScene("A", -40.0f);
    saveScene("B", -40.0f);
    preferences->set("abLevelMatch", true);
    // Each row gives target (incoming B), current (outgoing A), requested, expected offset and
    // recalled volume. The offset is current minus target, kept within ±12 dB, and it is added to
    // the requested volume, which is capped at 0 dB. Row 1: -14 - -20 = 6, so -30 + 6 = -24. Row
    // 2: -20 is clamped to -12, so -30 - 12 = -42. Row 3: the offset is 12, and -5 + 12 = 7 is
    // capped to 0.
    const std::vector<MatchRow> rows = {
        {-20, -14, -30, 6, -24},
        {-20, -40, -30, -12, -42},
        {-20, -8, -5, 12, 0},
    };
    for (const MatchRow& row : rows) {
        // Marking A as current makes it the outgoing scene whose measurement is compared with B's.
        bridge->sceneStore().setCurrentName("A");
        bridge->setVolumeDB(row.requested);
        measure("A", row.current);
        measure("B", row.target);
        const auto result = bridge->recallABScene("B");
        EXPECT_EQ(result.kind, EngineBridge::ABRecallKind::levelMatched);
        EXPECT_FLOAT_EQ(result.offsetDB, row.offset);
        EXPECT_FLOAT_EQ(bridge->requestedVolumeDB(), row.recalled);
        settle();
    }
}

// An empty name and an unknown name both return notRecalled and send no mute call. With matching
// off, B comes back at its own -35 dB. With matching on, recalling A while B is current finds no
// reading for B, the outgoing scene. The result is noLoudnessData, and A is recalled at its own
// -40 dB.
TEST_F(ScenesTest, ABRecallWithoutMatchingOrData) {
    saveScene("A", -40.0f);
    saveScene("B", -35.0f);
    EXPECT_EQ(bridge->recallABScene("").kind, EngineBridge::ABRecallKind::notRecalled);
    EXPECT_EQ(bridge->recallABScene("missing").kind, EngineBridge::ABRecallKind::notRecalled);
    EXPECT_TRUE(engine->callsStartingWith("setMuted").empty()) << "a failed load changes nothing";

    bridge->sceneStore().setCurrentName("A");
    EXPECT_EQ(bridge->recallABScene("B").kind, EngineBridge::ABRecallKind::recalled) << "matching is off";
    EXPECT_EQ(bridge->requestedVolumeDB(), -35.0f);

    preferences->set("abLevelMatch", true);
    measure("A", -20.0f);
    EXPECT_EQ(bridge->recallABScene("A").kind, EngineBridge::ABRecallKind::noLoudnessData)
        << "no measurement of the outgoing scene B";
    EXPECT_EQ(bridge->requestedVolumeDB(), -40.0f) << "recalled at its own volume";
}

// Under lowerOnly a remote recall cannot raise the level. At -30 dB, a scene saved at -10 dB stays
// at -30. At -6 dB it lands at -20, so the cap is the lower of the present volume and -20 dB.
// Under fullControl the scene's -10 dB is applied. The ceiling is cleared once the recall is done.
TEST_F(ScenesTest, ARemoteRecallUnderLowerOnlyIsCapped) {
    saveScene("loud", -10.0f);
    EngineBridge::setRemotePolicy(EngineBridge::RemoteLevelPolicy::lowerOnly);
    bridge->setVolumeDB(-30.0f);
    EXPECT_EQ(bridge->recallABSceneFromRemote("loud").kind, EngineBridge::ABRecallKind::recalled);
    EXPECT_EQ(bridge->requestedVolumeDB(), -30.0f);
    EXPECT_EQ(bridge->remoteRecallVolumeCeilingDB(), std::nullopt) << "the ceiling lasts one recall";

    bridge->setVolumeDB(-6.0f);
    bridge->recallABSceneFromRemote("loud");
    EXPECT_EQ(bridge->requestedVolumeDB(), -20.0f);

    EngineBridge::setRemotePolicy(EngineBridge::RemoteLevelPolicy::fullControl);
    bridge->recallABSceneFromRemote("loud");
    EXPECT_EQ(bridge->requestedVolumeDB(), -10.0f);
}

// Solo flags on bass-management subs are dropped on recall. An unknown layout name is stored as
// given, but the speakers stay those of 7.1.4 and onLayoutRecalled is not called. A known name
// ("5.1") swaps the speakers and calls it once.
TEST_F(ScenesTest, SoloedSubsAndUnknownLayoutsDoNotComeBack) {
    Scene scene = bridge->captureScene("subs");
    scene.routing.outputBus.monitors[0].bassManagement.subs[0].solo = true;
    scene.routing.outputBus.monitors[0].bassManagement.subs[2].solo = true;
    scene.layoutName = "no such layout";
    int layoutCalls = 0;
    bridge->onLayoutRecalled = [&](const SpeakerLayout&) { ++layoutCalls; };
    bridge->recallScene(scene);
    for (const SubSetting& sub : model->routingConfig().outputBus.monitors[0].bassManagement.subs) {
        EXPECT_FALSE(sub.solo);
    }
    EXPECT_EQ(model->currentLayoutName(), "no such layout");
    EXPECT_EQ(model->currentLayout().speakers, SpeakerLayout::layout("7.1.4")->speakers);
    EXPECT_EQ(layoutCalls, 0);

    scene.layoutName = "5.1";
    bridge->recallScene(scene);
    EXPECT_EQ(layoutCalls, 1);
    EXPECT_EQ(model->currentLayout().speakers, SpeakerLayout::layout("5.1")->speakers);
}

TEST_F(ScenesTest, AMissingDeviceIsReportedAndThePresentOneKept) {
    Scene scene = bridge->captureScene("away");
    // The scene names a device UID that the fixture does not have, so the model keeps
    // "Interface-UID" and only a message is raised.
    scene.routing.outputBus.device = AudioDeviceInfo{99, "Gone-UID", "Gone", 0, 8};
    std::vector<std::string> messages;
    bridge->onSceneDeviceMissing = [&](const std::string& m) { messages.push_back(m); };
    bridge->recallScene(scene);
    EXPECT_EQ(messages, std::vector<std::string>{"scene: away \u00b7 device missing"});
    EXPECT_EQ(bridge->sceneDeviceMissingMessage(), "scene: away \u00b7 device missing");
    ASSERT_TRUE(model->routingConfig().outputBus.device.has_value());
    EXPECT_EQ(model->routingConfig().outputBus.device->uid, "Interface-UID");

    // Recalling a scene whose device is present clears the stored message without calling
    // onSceneDeviceMissing again.
    bridge->recallScene(bridge->captureScene("home"));
    EXPECT_EQ(bridge->sceneDeviceMissingMessage(), std::nullopt);
    EXPECT_EQ(messages.size(), 1u) << "clearing the message calls nobody";
}

// toggleABRecall returns the recalled scene's name in first. With only slot A set, the first call
// recalls A and the next returns nullopt. Once B is set, the calls alternate, B then A.
TEST_F(ScenesTest, ToggleABRecallWalksBetweenTheSlots) {
    saveScene("A", -30.0f);
    saveScene("B", -25.0f);
    model->setABSceneA("A");
    const auto first = bridge->toggleABRecall();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->first, "A");
    EXPECT_EQ(bridge->currentABSide(), "A");
    EXPECT_EQ(bridge->toggleABRecall(), std::nullopt) << "B is not set";

    model->setABSceneB("B");
    const auto second = bridge->toggleABRecall();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->first, "B");
    EXPECT_EQ(bridge->currentABSide(), "B");
    EXPECT_EQ(bridge->toggleABRecall()->first, "A");
}

// Out-of-range indices (16, -1) and an empty slot all return no lines, yet each call is counted,
// and the last index is recorded as 3. A filled slot returns one line per action that ran.
TEST_F(ScenesTest, RunMacroCountsEveryCallAndRunsOnlyFilledSlots) {
    EXPECT_TRUE(bridge->runMacro(16).empty());
    EXPECT_TRUE(bridge->runMacro(-1).empty());
    EXPECT_TRUE(bridge->runMacro(3).empty()) << "an empty slot";
    EXPECT_EQ(bridge->runMacroCallCount(), 3);
    EXPECT_EQ(bridge->lastRunMacroIndex(), 3);

    Macro macro;
    macro.name = "Dim";
    macro.actions = {MacroAction::dim(ToggleArg::on)};
    ASSERT_TRUE(bridge->macroStore().update(2, macro));
    EXPECT_EQ(bridge->runMacro(2), std::vector<std::string>{"dim: on"});
    EXPECT_TRUE(engine->dimmed);
}

class MacroRunnerTest : public ScenesTest {
protected:
    // The macro is left unnamed; only its action list matters to MacroRunner::run.
    std::vector<std::string> run(std::vector<MacroAction> actions) {
        Macro macro;
        macro.actions = std::move(actions);
        return MacroRunner::run(macro, *bridge);
    }
};

// Eight actions go in, but only the first six run and give a line each. A failed scene recall does
// not stop the rest. Because the seventh action (dim off) never runs, the engine stays dimmed. The
// fold mode goes 2, then mono toggle (1), then mono off (0), and the eighth action (foldMode 3)
// never applies.
TEST_F(MacroRunnerTest, SixActionsAtMostAndNoEarlyStop) {
    EXPECT_TRUE(run({}).empty());
    const auto lines = run({MacroAction::recallScene("nope"), MacroAction::dim(ToggleArg::on),
                            MacroAction::foldMode(2), MacroAction::mono(ToggleArg::toggle),
                            MacroAction::talkbackLatch(true), MacroAction::mono(ToggleArg::off),
                            MacroAction::dim(ToggleArg::off), MacroAction::foldMode(3)});
    EXPECT_EQ(lines, (std::vector<std::string>{"recallScene failed: nope", "dim: on", "foldMode: 2", "mono: toggled",
                                               "talkbackLatch: true", "mono: off"}));
    EXPECT_TRUE(engine->dimmed) << "the seventh action did not run";
    EXPECT_EQ(bridge->mainState().foldMode, 0);
}

// Toggling mono from fold mode 2 selects mono (1); toggling again from mono returns to 0.
TEST_F(MacroRunnerTest, MonoToggleFromAnotherFoldModeGivesMono) {
    run({MacroAction::foldMode(2), MacroAction::mono(ToggleArg::toggle)});
    EXPECT_EQ(bridge->mainState().foldMode, 1);
    run({MacroAction::mono(ToggleArg::toggle)});
    EXPECT_EQ(bridge->mainState().foldMode, 0);
}

// One row per case: policy, whether the output device gets the silentSink name, CUT before, the
// macro argument, the expected line, CUT after, and whether onMacroMessage fires.
struct CutRow {
    bool lowerOnly;
    bool silentSink;
    bool cutBefore;
    ToggleArg arg;
    std::string line;
    bool cutAfter;
    bool message;
};

// Under lowerOnly a macro may engage CUT but may not release it, and an off or toggle from on is
// ignored with "macro: CUT stays on". The exception is the row where the device carries the
// silentSink name, in which the toggle does release CUT. Under fullControl, off releases CUT.
TEST_F(MacroRunnerTest, CutFollowsTheRemoteLevelPolicy) {
    const std::vector<CutRow> rows = {
        {false, false, true, ToggleArg::off, "cut: off", false, false},
        {true, false, true, ToggleArg::off, "cut: off ignored (CUT stays on)", true, true},
        {true, false, false, ToggleArg::toggle, "cut: toggled", true, false},
        {true, false, true, ToggleArg::toggle, "cut: toggle ignored (CUT stays on)", true, true},
        {true, true, true, ToggleArg::toggle, "cut: toggled", false, false},
        {true, false, false, ToggleArg::on, "cut: on", true, false},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const CutRow& row = rows[i];
        EngineBridge::setRemotePolicy(row.lowerOnly ? EngineBridge::RemoteLevelPolicy::lowerOnly : EngineBridge::RemoteLevelPolicy::fullControl);
        // Renaming the device is what the silentSink column controls; the dereference relies on
        // studioConfig giving the output bus a device.
        model->routingConfig().outputBus.device->name = row.silentSink ? "FENTO 16" : "Interface";
        bridge->setMuted(row.cutBefore);
        std::vector<std::string> messages;
        bridge->onMacroMessage = [&](const std::string& m) { messages.push_back(m); };
        EXPECT_EQ(run({MacroAction::cut(row.arg)}), std::vector<std::string>{row.line}) << "row " << i;
        EXPECT_EQ(engine->masterMuted, row.cutAfter) << "row " << i;
        EXPECT_EQ(messages.size(), row.message ? 1u : 0u) << "row " << i;
        if (row.message) {
            EXPECT_EQ(bridge->macroMessage(), "macro: CUT stays on");
        }
    }
}

// One row per case: policy, volume before, value the macro asks for, expected line, and the volume
// that both the bridge and the engine end on.
struct VolumeRow {
    bool lowerOnly;
    float requested;
    float value;
    std::string line;
    float after;
};

// Under fullControl, +6 dB is capped to 0 dB. Under lowerOnly, the rows give min(request, present,
// -20 dB): -10 from -30 gives -30, -10 from -5 gives -20, and -25 from -10 is allowed.
TEST_F(MacroRunnerTest, VolumeFollowsTheRemoteLevelPolicy) {
    const std::vector<VolumeRow> rows = {
        {false, -30, 6, "volume set to 6.0 dB", 0},
        {true, -30, -10, "volume clamped to -30.0 dB", -30},
        {true, -5, -10, "volume clamped to -20.0 dB", -20},
        {true, -10, -25, "volume set to -25.0 dB", -25},
        {false, -30, -12.5f, "volume set to -12.5 dB", -12.5f},
    };
    for (const VolumeRow& row : rows) {
        EngineBridge::setRemotePolicy(row.lowerOnly ? EngineBridge::RemoteLevelPolicy::lowerOnly : EngineBridge::RemoteLevelPolicy::fullControl);
        bridge->setVolumeDB(row.requested);
        EXPECT_EQ(run({MacroAction::volumeDB(row.value)}), std::vector<std::string>{row.line});
        EXPECT_EQ(bridge->requestedVolumeDB(), row.after);
        EXPECT_EQ(engine->volumeDB, row.after);
    }
}

// "Monitor" sets the monitor target, so the match ignores case. "main" leaves the target unchanged
// yet still echoes a line. Selection lines echo the argument even when "nobody" leaves "film"
// selected.
TEST_F(MacroRunnerTest, MeteringTargetAndSelections) {
    LoudnessPlatform::setMeteringTarget(MeteringTarget::source);
    EXPECT_EQ(run({MacroAction::meteringTarget("Monitor")}), std::vector<std::string>{"meteringTarget: Monitor"});
    EXPECT_EQ(LoudnessPlatform::meteringTarget(), MeteringTarget::monitor);
    EXPECT_EQ(run({MacroAction::meteringTarget("main")}), std::vector<std::string>{"meteringTarget: main"});
    EXPECT_EQ(LoudnessPlatform::meteringTarget(), MeteringTarget::monitor);

    EXPECT_EQ(run({MacroAction::selectSource("nobody"), MacroAction::selectMonitor("main")}),
              (std::vector<std::string>{"selected source nobody", "selected monitor main"}));
    EXPECT_EQ(model->selectedSourceID(), "film");
}

// A scene recalled from a macro also leaves CUT engaged and applies the scene's -22 dB.
TEST_F(MacroRunnerTest, ARecalledSceneThroughAMacroKeepsCutOn) {
    saveScene("show", -22.0f);
    bridge->setMuted(false);
    EXPECT_EQ(run({MacroAction::recallScene("show")}), std::vector<std::string>{"recalled scene show"});
    EXPECT_TRUE(engine->masterMuted);
    EXPECT_EQ(bridge->requestedVolumeDB(), -22.0f);
}

}  // namespace
}  // namespace zevro
