/*
 * Covers how the bridge handles selecting, activating, adding, moving and removing sources and
 * outputs. Each case checks the passes queued on the engine queue, the Solo/Mute publication,
 * saves, CUT and re-binds. startStudio builds the same four-output studio for each test, installs
 * the callbacks after start, and clears saves and seam calls, so each test sees only the effect of
 * its own call. settle() returns the number of engine passes drained and then runs the main-loop
 * posts. A change on the same interface routes without CUT and defers or skips the save. A change
 * that moves the interface or the satellite plan saves at once and re-binds behind CUT.
 */
#include <gtest/gtest.h>

#include "ZevroMonitorApp/Bridge/BridgeFixture.h"

namespace zevro {
namespace {

using testing_support::BridgeTest;
using testing_support::channels;
using testing_support::output;
using testing_support::source;
using testing_support::studioConfig;

// Counts exact matches only; a call with extra arguments does not count.
std::size_t count(const std::vector<std::string>& calls, const std::string& name) {
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), name));
}

class SelectionTest : public BridgeTest {
protected:
    // Counts onDevicesUpdated calls made after startStudio installs the callback.
    int windowsTold = 0;
    // Collects transitionTrace text such as "cut on".
    std::vector<std::string> traces;

    /// Two stereo sources on the interface ("film" selected) and three
    /// outputs: "main" and "near" on the interface, "far" pinned to the other
    /// device, and the cue output "cue".
    void startStudio() {
        RoutingConfig config = studioConfig("2.0", "2.0", {0, 1});
        config.inputBus.sources.push_back(source("music", "2.0", {2, 3}));
        config.outputBus.monitors.push_back(output("near", "2.0", {2, 3}));
        config.outputBus.monitors.push_back(output("far", "2.0", {0, 1}, "Other-UID"));
        config.outputBus.monitors.push_back(output("cue", "2.0", {4, 5}, std::nullopt, MonitorRole::cueA));
        start(config);
        windowsTold = 0;
        // Installed after start, so notifications from start itself are not counted.
        bridge->onDevicesUpdated = [this] { ++windowsTold; };
        bridge->transitionTrace = [this](const std::string& text) { traces.push_back(text); };
        // Clearing these after start keeps start's own saves and seam calls out of every
        // assertion.
        configuration->saves.clear();
        seams->clearCalls();
    }

    Rovoruv& monitor(const std::string& id) {
        auto& monitors = model->routingConfig().outputBus.monitors;
        // The id must name an output in the present config; the lookup result is dereferenced
        // without a check.
        return *std::find_if(monitors.begin(), monitors.end(), [&](const Rovoruv& m) { return m.id == id; });
    }

    /// Runs what the call queued: the passes and the main-queue posts.
    std::size_t settle() {
        // Passes run first so the main-queue posts they schedule are due when runDue runs.
        const std::size_t passes = engineQueue->drain();
        loop.runDue();
        return passes;
    }
};

// Same interface: the selection changes, two passes, nothing saved, no CUT.
TEST_F(SelectionTest, ASourceOnTheSameInterfaceRoutesTwiceAndDoesNotSave) {
    // The source's solo speakers are cleared while its Solo/Mute mode is kept. One setRoute
    // happens at once for that publication, and the caller's pass follows from the queue. The
    // devices callback fires once, nothing is saved even after a second, and CUT stays off.
    startStudio();
    bridge->sourceSelection().soloSpeakers = {"L"};
    bridge->sourceSelection().mode = SoloSelection::Mode::mute;
    bridge->selectSource("music", false);
    EXPECT_EQ(model->selectedSourceID(), "music");
    EXPECT_TRUE(bridge->sourceSelection().soloSpeakers.empty());
    EXPECT_EQ(bridge->sourceSelection().mode, SoloSelection::Mode::mute) << "the mode survives";
    EXPECT_EQ(bridge->setRouteCallCount(), 1) << "the Solo/Mute publication waited for its pass";
    EXPECT_EQ(settle(), 1u) << "and the caller's pass follows";
    EXPECT_EQ(bridge->setRouteCallCount(), 2);
    EXPECT_EQ(windowsTold, 1);
    loop.advance(1.0);
    EXPECT_TRUE(configuration->saves.empty());
    EXPECT_FALSE(engine->masterMuted);
}

// Inside a remote bundle the Solo/Mute publication only marks the bundle.
TEST_F(SelectionTest, ASourceSelectedInsideARemoteBundleRoutesOnce) {
    startStudio();
    // Inside the bundle, the selection's queued pass still runs, but the Solo/Mute publication is
    // held for the pass that endOSCBatch queues.
    bridge->beginOSCBatch();
    bridge->selectSource("music", false);
    EXPECT_EQ(settle(), 1u);
    bridge->endOSCBatch();
    EXPECT_EQ(settle(), 1u) << "the bundle's own pass";
}

// Another interface: the legacy sources are pinned, saved at once, CUT, re-bound.
TEST_F(SelectionTest, ASourceOnAnotherInterfaceSavesCutsAndRebinds) {
    startStudio();
    // Moving "music" to another device makes this selection change interfaces.
    model->routingConfig().inputBus.sources[1].device = AudioDeviceInfo{11, "Other-UID", "Other", 0, 16};
    bridge->selectSource("music", false);
    const RoutingConfig& config = model->routingConfig();
    ASSERT_TRUE(config.inputBus.device);
    EXPECT_EQ(config.inputBus.device->uid, "Other-UID");
    // Film gets pinned to "Interface-UID" when the input bus follows music to "Other-UID".
    ASSERT_TRUE(config.inputBus.sources[0].device) << "film keeps the interface it played on";
    EXPECT_EQ(config.inputBus.sources[0].device->uid, "Interface-UID");
    ASSERT_EQ(configuration->saves.size(), 1u) << "saved at once";
    EXPECT_EQ(configuration->saves[0].config.selectedSourceID, "music");
    EXPECT_TRUE(engine->masterMuted);
    EXPECT_EQ(count(traces, "cut on"), 1u);
    EXPECT_EQ(count(seams->calls(), "resetConfigRecovery"), 1u);
    EXPECT_EQ(windowsTold, 1);
    // Two passes are queued, and neither had run before settle.
    EXPECT_EQ(settle(), 2u) << "the Solo/Mute pass and the switch's, neither waited for";
    EXPECT_TRUE(engine->masterMuted) << "CUT stays on after a re-bind";
}

TEST_F(SelectionTest, AnUnknownSourceChangesNothing) {
    startStudio();
    bridge->selectSource("nothing", true);
    EXPECT_EQ(model->selectedSourceID(), "film");
    EXPECT_EQ(settle(), 0u);
    EXPECT_EQ(windowsTold, 0);
}

// A cue-role output cannot become the selection; the call returns false and leaves the seams and
// the queue untouched.
TEST_F(SelectionTest, ACueOutputIsRefusedAndChangesNothing) {
    startStudio();
    EXPECT_FALSE(bridge->selectMonitor("cue", false));
    EXPECT_EQ(model->selectedMonitorID(), "main");
    EXPECT_TRUE(seams->calls().empty()) << "not even the AirPlay output is touched";
    EXPECT_EQ(settle(), 0u);
}

// The output that becomes the selection and the one that leaves it stop playing as extras.
TEST_F(SelectionTest, SelectingAnActiveExtraClearsTheActiveFlags) {
    // Both the output that enters the selection and the one that leaves it lose their active
    // flags. The save for that is deferred, with none straight away and one after 0.3 s, and
    // AirPlay is stopped for everything but "near".
    startStudio();
    monitor("near").isActive = true;
    monitor("main").isActive = true;
    EXPECT_TRUE(bridge->selectMonitor("near", false));
    EXPECT_FALSE(monitor("near").isActive);
    EXPECT_FALSE(monitor("main").isActive);
    EXPECT_EQ(model->selectedMonitorID(), "near");
    EXPECT_FALSE(engine->masterMuted) << "same interface: no CUT";
    EXPECT_EQ(bridge->setRouteCallCount(), 1) << "the Solo/Mute publication";
    EXPECT_EQ(settle(), 1u);
    EXPECT_TRUE(configuration->saves.empty());
    loop.advance(0.3);
    EXPECT_EQ(configuration->saves.size(), 1u) << "the cleared flags are saved later";
    EXPECT_EQ(count(seams->calls(), "stopAirPlayUnlessFor near"), 1u);
}

// Reselecting the selected output changes no selection, so its active flag stays and nothing is
// saved; only its solo speakers are cleared.
TEST_F(SelectionTest, SelectingTheSelectedOutputAgainClearsNoActiveFlag) {
    startStudio();
    monitor("main").isActive = true;
    bridge->outputSelection().soloSpeakers = {"R"};
    EXPECT_TRUE(bridge->selectMonitor("main", false));
    EXPECT_TRUE(monitor("main").isActive);
    EXPECT_TRUE(bridge->outputSelection().soloSpeakers.empty());
    settle();
    loop.advance(1.0);
    EXPECT_TRUE(configuration->saves.empty());
}

// Another interface: one log line, the bus follows, saved at once, CUT and a re-bind.
TEST_F(SelectionTest, AnOutputOnAnotherInterfaceRebindsBehindCut) {
    // "far" is pinned to "Other-UID", so the output bus follows it. The config is saved at once
    // and CUT is engaged. No Solo/Mute setRoute runs before the re-bind. Recovery is reset once,
    // and a single pass is queued.
    startStudio();
    monitor("far").isActive = true;
    EXPECT_TRUE(bridge->selectMonitor("far", false));
    EXPECT_TRUE(logged("selected output 'far' lives on 'Other' — re-binding the sink (muted)"));
    EXPECT_EQ(std::count_if(logLines.begin(), logLines.end(),
                            [](const std::string& l) { return l.find("rebinding") != std::string::npos; }),
              0)
        << "the cleared active flag adds no second line";
    EXPECT_EQ(model->routingConfig().outputBus.device->uid, "Other-UID");
    ASSERT_EQ(configuration->saves.size(), 1u);
    EXPECT_EQ(configuration->saves[0].config.selectedMonitorID, "far");
    EXPECT_TRUE(engine->masterMuted);
    EXPECT_EQ(bridge->setRouteCallCount(), 0) << "no Solo/Mute pass before a re-bind";
    EXPECT_EQ(count(seams->calls(), "resetConfigRecovery"), 1u);
    EXPECT_EQ(settle(), 1u);
}

// Clearing active flags that changes the satellite interfaces re-binds.
TEST_F(SelectionTest, ClearedActiveFlagsThatMoveSatellitesRebind) {
    // The satellite plan is built from the active flags. The first selection leaves "far" active,
    // so the plan is unchanged and no CUT is engaged. In the second, selecting "main" clears its
    // flag, which empties the plan and forces a CUT re-bind with one recovery reset.
    startStudio();
    seams->satellitePlan = [this] {
        std::vector<SatellitePlanEntry> plan;
        if (monitor("far").isActive) plan.push_back({AudioDeviceInfo{11, "Other-UID", "Other", 0, 16}, {0, 1}, {"far"}});
        return plan;
    };
    monitor("far").isActive = true;
    // Selecting "near" clears the flags of "near" and "main" only.
    monitor("near").isActive = true;
    EXPECT_TRUE(bridge->selectMonitor("near", false));
    EXPECT_TRUE(monitor("far").isActive) << "only the two outputs of the change lose their flags";
    EXPECT_FALSE(engine->masterMuted) << "unchanged satellites: no re-bind";

    seams->satellitePlan = [this] {
        std::vector<SatellitePlanEntry> plan;
        if (monitor("main").isActive) plan.push_back({AudioDeviceInfo{11, "Other-UID", "Other", 0, 16}, {0, 1}, {"main"}});
        return plan;
    };
    monitor("main").isActive = true;
    EXPECT_TRUE(bridge->selectMonitor("main", false));
    EXPECT_TRUE(logged("0158B2-R3: main changed, cleared active flags → satellite interfaces changed → rebinding (muted)"));
    EXPECT_TRUE(engine->masterMuted);
    EXPECT_EQ(count(seams->calls(), "resetConfigRecovery"), 1u);
}

// An id that names no output becomes the selection (logged once), without CUT or save.
TEST_F(SelectionTest, AnUnknownOutputBecomesTheSelectionAndIsLoggedOnce) {
    // An unknown id is still accepted twice but logged once. It engages no operator CUT and is not
    // saved, and the route stays empty.
    startStudio();
    EXPECT_TRUE(bridge->selectMonitor("ghost", false));
    EXPECT_TRUE(bridge->selectMonitor("ghost", false));
    EXPECT_EQ(model->selectedMonitorID(), "ghost");
    EXPECT_EQ(std::count(logLines.begin(), logLines.end(), "selected output \"ghost\" names no output"), 1);
    const auto calls = seams->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "setAirPlayCut on"), 0) << "no operator CUT";
    settle();
    EXPECT_TRUE(configuration->saves.empty());
    EXPECT_EQ(engine->route, std::vector<std::int64_t>{}) << "nothing is routed to an output that does not exist";
}

TEST_F(SelectionTest, ActivatingTheSelectedOutputFlashesThePrimaryMessage) {
    startStudio();
    // Activating the selected output is refused and flashes a message for 4 s. An output that is
    // already off and an unknown id are refused too, and none of the three queue a pass or notify.
    EXPECT_FALSE(bridge->setMonitorActive("main", true));
    EXPECT_EQ(bridge->lastErrorMessage(), "PRIMARY · main name always sounds — click another output to switch");
    loop.advance(4.0);
    EXPECT_EQ(bridge->lastErrorMessage(), std::nullopt);
    EXPECT_FALSE(bridge->setMonitorActive("near", false)) << "already off";
    EXPECT_FALSE(bridge->setMonitorActive("nothing", true));
    EXPECT_EQ(settle(), 0u);
    EXPECT_EQ(windowsTold, 0);
}

// An output whose interface is missing is refused activation. The refusal goes to the OSC
// callback, is kept as oscMessage and is logged.
TEST_F(SelectionTest, AnOutputOnAMissingInterfaceIsNotActivated) {
    startStudio();
    monitor("near").deviceUID = "Gone-UID";
    std::vector<std::string> remote;
    bridge->onOscMessage = [&](const std::string& m) { remote.push_back(m); };
    EXPECT_FALSE(bridge->setMonitorActive("near", true));
    EXPECT_FALSE(monitor("near").isActive);
    EXPECT_EQ(remote, std::vector<std::string>{"osc: near name's interface is not connected"});
    EXPECT_EQ(bridge->oscMessage(), "osc: near name's interface is not connected");
    EXPECT_TRUE(logged("0160: refused to activate 'near name' — interface Gone-UID not present"));
}

TEST_F(SelectionTest, ActivatingAnExtraSavesLaterRoutesAndFlashesPrimaryOnlyRenderers) {
    struct Case {
        MonitorRenderer renderer;
        std::optional<std::string> flash;
    };
    // Only the room and spatial renderers flash a "primary only" note, since the extra plays
    // direct; the other two flash nothing.
    for (const Case& c : {Case{MonitorRenderer::fentoRoom, "ROOM PRIMARY ONLY · near name plays direct"},
                          Case{MonitorRenderer::appleSpatial, "SPATIAL PRIMARY ONLY · near name plays direct"},
                          Case{MonitorRenderer::dolbyDownmix, std::nullopt}, Case{MonitorRenderer::none, std::nullopt}}) {
        startStudio();
        monitor("near").renderer = c.renderer;
        EXPECT_TRUE(bridge->setMonitorActive("near", true));
        EXPECT_TRUE(monitor("near").isActive);
        EXPECT_EQ(bridge->lastErrorMessage(), c.flash);
        EXPECT_EQ(windowsTold, 1);
        EXPECT_FALSE(engine->masterMuted) << "no satellite change: no re-bind";
        EXPECT_EQ(settle(), 1u);
        loop.advance(0.3);
        EXPECT_EQ(configuration->saves.size(), 1u);
        // Dropping the bridge and model lets the next startStudio build a fresh pair for the next
        // renderer.
        bridge.reset();
        model.reset();
    }
}

TEST_F(SelectionTest, ActivatingAnExtraOnItsOwnInterfaceRebinds) {
    startStudio();
    // Activating "far" adds a plan entry on "Other-UID", so the satellite interfaces change.
    seams->satellitePlan = [this] {
        std::vector<SatellitePlanEntry> plan;
        if (monitor("far").isActive) plan.push_back({AudioDeviceInfo{11, "Other-UID", "Other", 0, 16}, {0, 1}, {"far"}});
        return plan;
    };
    EXPECT_TRUE(bridge->setMonitorActive("far", true));
    EXPECT_TRUE(logged("0160: satellite interfaces changed → rebinding (muted)"));
    EXPECT_TRUE(engine->masterMuted);
    // This re-bind keeps the recovery state, unlike a selection on another interface, and queues
    // two passes.
    EXPECT_EQ(count(seams->calls(), "resetConfigRecovery"), 0u) << "the recovery state is kept";
    EXPECT_EQ(settle(), 2u) << "the switch's pass and the re-apply";
}

TEST_F(SelectionTest, RemovingTheSelectedSourceSelectsTheNextOne) {
    startStudio();
    // An unknown id is refused without a pass. Removing the selected "film" selects the next
    // source, "music", and the last remaining source cannot be removed.
    EXPECT_FALSE(bridge->removeSource("nothing"));
    EXPECT_EQ(settle(), 0u);
    EXPECT_TRUE(bridge->removeSource("film"));
    EXPECT_EQ(model->selectedSourceID(), "music");
    EXPECT_EQ(model->routingConfig().inputBus.sources.size(), 1u);
    EXPECT_FALSE(bridge->removeSource("music")) << "the last source stays";
    EXPECT_GE(settle(), 1u);
}

TEST_F(SelectionTest, AddingMovingAndRemovingOutputsRoute) {
    startStudio();
    // Each successful edit queues one pass and notifies once, so three edits give windowsTold 3.
    // Moving "music" by -1 puts it first, while an unknown move is refused with no pass.
    const auto added = bridge->addMonitor();
    ASSERT_TRUE(added);
    EXPECT_EQ(settle(), 1u);
    EXPECT_TRUE(bridge->removeMonitor(added->id));
    EXPECT_EQ(settle(), 1u);
    EXPECT_TRUE(bridge->moveSource("music", -1));
    EXPECT_EQ(model->routingConfig().inputBus.sources.front().id, "music");
    EXPECT_EQ(settle(), 1u);
    EXPECT_FALSE(bridge->moveSource("nothing", 1));
    EXPECT_EQ(settle(), 0u);
    EXPECT_EQ(windowsTold, 3);
}

}  // namespace
}  // namespace zevro
