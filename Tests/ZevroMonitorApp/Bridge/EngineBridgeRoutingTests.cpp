#include <gtest/gtest.h>

#include <thread>

#include "ZevroMonitorApp/Bridge/BridgeFixture.h"
#include "ZevroMonitorApp/Bridge/RoutingPublicationRules.h"

namespace zevro {
namespace {

using testing_support::BridgeTest;
using testing_support::channels;
using testing_support::cueTarget;
using testing_support::output;
using testing_support::studioConfig;

// The engine hears a pass in one fixed order: leaving channels first, then
// every processing plan, the route, the mix slots, the talkback mask, the
// fold pairs, bass management, calibration, every channel's gain state, the
// loudness meters and last the latency alignment.
TEST_F(BridgeTest, APassReachesTheEngineInItsFixedOrder) {
    start(studioConfig("7.1.4", "7.1.4", channels(0, 12)));
    pass();
    const std::vector<std::string> order = {
        "configureOutputAudioUnits", "setCueMuted 1 1",           "setGainDomains",
        "configureSourceAudioUnits", "configureMainAudioUnits",    "configureMainBassManagement",
        "configureOutputHeadphoneEQ", "configureCueAudioUnits",    "configureCueBassManagement",
        "setRoute",                   "setMixSlots",               "setTalkbackTargetMask",
        "setPhaseInverted 0 0",       "setStereoFoldPairs",        "setBassManagement",
        "setOutputCalibration",       "setOutputSoloed 0",         "setOutputSoloed 63",
        "setLoudnessChannels",        "resetLoudness",             "setOutputLoudnessChannels",
        "resetOutputLoudness",        "setOutputLoudnessEnabled",  "setSpatial off",
        "setRoom off",                "configureOutputLatency",    "setHeadphoneEQ"};
    std::size_t previous = 0;
    for (const std::string& call : order) {
        const std::size_t at = indexOf(call);
        ASSERT_LT(at, engine->callNames().size()) << call << " never reached the engine";
        EXPECT_GE(at, previous) << call << " came too early";
        previous = at;
    }
    // Each channel gets mute, solo and trim together, channel after channel.
    const auto calls = engine->callNames();
    const std::size_t first = indexOf("setOutputSoloed 0");
    for (std::int64_t c = 0; c < 64; ++c) {
        const std::size_t base = first - 1 + static_cast<std::size_t>(3 * c);
        EXPECT_EQ(calls[base], "setOutputMuted " + std::to_string(c) + (c < 12 ? " 0" : " 1"));
        EXPECT_EQ(calls[base + 1], "setOutputSoloed " + std::to_string(c) + " 0");
        EXPECT_EQ(calls[base + 2], "setOutputTrim " + std::to_string(c));
    }
    EXPECT_EQ(bridge->setRouteCallCount(), 1);
    EXPECT_EQ(bridge->setMixSlotCallCount(), 1);
}

// The first pass after launch starts from "everything routed", so it mutes
// every channel it does not route before it publishes anything else.
TEST_F(BridgeTest, TheFirstPassMutesEveryUnroutedChannelFirst) {
    start(studioConfig("2.0", "2.0", {0, 1}));
    pass();
    const std::size_t plans = indexOf("configureSourceAudioUnits");
    for (std::int64_t c = 2; c < 64; ++c) {
        const std::size_t at = indexOf("setOutputMuted " + std::to_string(c) + " 1");
        EXPECT_LT(at, plans) << "channel " << c;
    }
    const auto mask = bridge->currentRoutedMask();
    EXPECT_TRUE(mask[0] && mask[1]);
    EXPECT_FALSE(mask[2]);
    // 62 leaving channels, then 64 gain-law mutes.
    EXPECT_EQ(bridge->setOutputMutedCallCount(), 62 + 64);
    EXPECT_EQ(engine->route[0], 0);
    EXPECT_EQ(engine->route[1], 1);
    EXPECT_EQ(engine->route[2], -1);
}

// Switching the selected output clears the old output's L/R polarity
// before anything else reaches the engine.
TEST_F(BridgeTest, SwitchingOutputsClearsTheOldPolarityFirst) {
    RoutingConfig config = studioConfig("2.0", "2.0", {4, 5});
    config.outputBus.monitors.push_back(output("near", "2.0", {8, 9}));
    preferences->set("mainPhaseL", true);
    preferences->set("mainPhaseR", true);
    start(config);
    pass();
    EXPECT_TRUE(channel(4).phaseInverted && channel(5).phaseInverted);
    model->routingConfig().selectedMonitorID = "near";
    engine->clear();
    pass();
    const auto calls = engine->callNames();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "configureOutputAudioUnits");
    EXPECT_EQ(calls[1], "setPhaseInverted 4 0");
    EXPECT_EQ(calls[2], "setPhaseInverted 5 0");
    EXPECT_EQ(bridge->lastRoutedMonitor()->id, "near");
}

// A refused main insert chain silences all its channels, even those bass
// management would claim.
TEST_F(BridgeTest, ARefusedMainInsertChainSilencesItsChannels) {
    RoutingConfig config = studioConfig("5.1", "5.1", channels(0, 6));
    config.outputBus.monitors[0].bassManagement.enabled = true;
    config.outputBus.monitors[0].bassManagement.subs[0].outCh = 3;
    start(config);
    seams->refusedChannels = {0, 1, 2, 3, 4, 5};
    pass();
    for (std::size_t c = 0; c < 6; ++c) {
        EXPECT_EQ(engine->route[c], -1) << c;
        EXPECT_FALSE(bridge->currentRoutedMask()[c]) << c;
        EXPECT_TRUE(channel(c).muted) << c;
        EXPECT_EQ(channel(c).trim, 0.0f) << c;
    }
    EXPECT_EQ(bridge->mainAudioUnitPlanErrors().at("main"), "refused");
}

// A dedicated sub is live but fed by bass management alone; a sub on the
// LFE channel keeps the programme route.
TEST_F(BridgeTest, DedicatedSubIsLiveWithoutRouteWhileAnLFESubKeepsItsRoute) {
    struct Case {
        const char* name;
        std::int64_t subChannel;
        std::int64_t expectedRoute;
    };
    for (const Case& c : {Case{"dedicated", 6, -1}, Case{"on LFE", 3, 3}}) {
        RoutingConfig config = studioConfig("5.1", "5.1", channels(0, 6));
        if (c.subChannel == 6) config.outputBus.monitors[0].channelMap = channels(0, 6);
        config.outputBus.monitors[0].bassManagement.enabled = true;
        config.outputBus.monitors[0].bassManagement.subs[0].outCh = c.subChannel;
        start(config);
        pass();
        const auto mask = bridge->currentRoutedMask();
        EXPECT_TRUE(mask[static_cast<std::size_t>(c.subChannel)]) << c.name;
        EXPECT_EQ(engine->route[static_cast<std::size_t>(c.subChannel)], c.expectedRoute) << c.name;
        EXPECT_FALSE(channel(static_cast<std::size_t>(c.subChannel)).muted) << c.name;
        EXPECT_TRUE(engine->bassManagement.enabled) << c.name;
        bridge.reset();
        model.reset();
    }
}

// The four reasons a pass refuses to route: the engine is silenced whole,
// the reason handed on, nothing routed.
TEST_F(BridgeTest, APassWithoutABindingSilencesTheEngine) {
    struct Case {
        const char* reason;
        std::function<void(RoutingConfig&)> shape;
    };
    const std::vector<Case> cases = {
        {"No monitor selected", [](RoutingConfig& c) { c.selectedMonitorID.reset(); c.selectedSourceID = "none"; }},
        {"No source selected", [](RoutingConfig& c) { c.selectedSourceID = "none"; }},
        {"Primary output must be Main", [](RoutingConfig& c) { c.outputBus.monitors[0].role = MonitorRole::cueA; }},
        {"Output interface offline", [](RoutingConfig& c) { c.outputBus.monitors[0].deviceUID = "gone-UID"; }},
    };
    for (const Case& c : cases) {
        RoutingConfig config = studioConfig("2.0", "2.0", {0, 1});
        c.shape(config);
        start(config);
        std::vector<std::string> traces;
        bridge->transitionTrace = [&](const std::string& t) { traces.push_back(t); };
        pass();
        EXPECT_EQ(traces.back(), std::string("route-refused ") + c.reason);
        EXPECT_EQ(engine->callsStartingWith("setRoute").size(), 0u) << c.reason;
        EXPECT_TRUE(engine->masterMuted) << c.reason;
        const auto mask = bridge->currentRoutedMask();
        EXPECT_EQ(std::count(mask.begin(), mask.end(), true), 0) << c.reason;
        EXPECT_TRUE(channel(0).muted && channel(63).muted) << c.reason;
        EXPECT_EQ(bridge->outputHeadphoneRefusal(), std::string(c.reason));
        ASSERT_FALSE(engine->headphoneConfigs.empty()) << c.reason;
        EXPECT_FALSE(engine->headphoneConfigs.back().enabled) << "the single curve is switched off";
        bridge.reset();
        model.reset();
    }
    EXPECT_TRUE(logged("selected output 'main name' is on an interface that is not present (gone-UID) — nothing routed"));
}

// Two identical conflict lists: the outputs card hears both, the status
// line flashes once; the flash gives the line back after 4 s.
TEST_F(BridgeTest, IdenticalConflictsCallBackTwiceAndFlashOnce) {
    RoutingConfig config = studioConfig("2.0", "2.0", {0, 1});
    Rovoruv extra = output("extra", "2.0", {0, 1});
    extra.isActive = true;
    config.outputBus.monitors.push_back(extra);
    Rovoruv offline = output("away", "2.0", {0, 1}, "gone-UID");
    offline.isActive = true;
    config.outputBus.monitors.push_back(offline);
    start(config);
    int callbacks = 0;
    std::vector<std::optional<std::string>> statuses;
    bridge->onActiveConflictsChanged = [&](const std::vector<ActiveConflict>&) { ++callbacks; };
    bridge->onErrorChanged = [&](const std::optional<std::string>& s) { statuses.push_back(s); };
    pass();
    pass();
    EXPECT_EQ(callbacks, 2);
    ASSERT_EQ(statuses.size(), 1u);
    const auto conflicts = bridge->lastActiveConflicts();
    ASSERT_EQ(conflicts.size(), 2u);
    EXPECT_EQ(conflicts[0], (ActiveConflict{"away", "away name", "engine", {}}));
    EXPECT_EQ(conflicts[1], (ActiveConflict{"extra", "extra name", "main name", {0, 1}}));
    EXPECT_EQ(*statuses[0], "OUTPUT CONFLICT · away name \u2194 engine");
    EXPECT_TRUE(logged("0158: output 'away name' interface offline — skipped"));
    EXPECT_TRUE(logged("0158: output 'extra name' ch [0, 1] conflicts with 'main name' — skipped"));
    loop.advance(3.9);
    EXPECT_EQ(bridge->lastErrorMessage(), "OUTPUT CONFLICT · away name \u2194 engine");
    loop.advance(0.2);
    EXPECT_EQ(bridge->lastErrorMessage(), std::nullopt);
}

TEST(EngineBridgeConflicts, StatusMessages) {
    EXPECT_EQ(EngineBridge::conflictStatusMessage({}), std::nullopt);
    EXPECT_EQ(EngineBridge::conflictStatusMessage({{"a", "A", "B", {0, 1, 2, 3, 4}}}),
              "OUTPUT CONFLICT · A \u2194 B ch 1, 2, 3, 4\u2026");
    EXPECT_EQ(EngineBridge::conflictStatusMessage({{"a", "A", "B", {7}}, {"c", "C", "mix slots", {}}}),
              "OUTPUT CONFLICT · C · mix slots full");
}

// The prelude reads the model and may CUT: from another thread the call
// hops to the main queue, and a waiting call is refused.
TEST_F(BridgeTest, ApplyRoutingFromAnotherThreadHopsToMain) {
    start(studioConfig("2.0", "2.0", {0, 1}));
    bool refused = false;
    std::thread worker([&] {
        bridge->applyRouting(false);
        try {
            bridge->applyRouting(true);
        } catch (const std::logic_error&) {
            refused = true;
        }
    });
    worker.join();
    EXPECT_TRUE(refused);
    EXPECT_EQ(engineQueue->drain(), 0u);  // nothing reached the engine queue from the worker
    EXPECT_EQ(loop.runDue(), 1u);
    EXPECT_EQ(engineQueue->drain(), 1u);
    EXPECT_EQ(bridge->setRouteCallCount(), 1);
}

TEST_F(BridgeTest, ASynchronousApplyHasRunWhenItReturns) {
    start(studioConfig("2.0", "2.0", {0, 1}));
    bridge->applyRouting(true);
    EXPECT_EQ(bridge->setRouteCallCount(), 1);
    EXPECT_EQ(engine->route[1], 1);
}

TEST_F(BridgeTest, AFailingRouteIsLoggedAndTheRestStillPublished) {
    start(studioConfig("2.0", "2.0", {0, 1}));
    engine->refuseRoute = true;
    pass();
    ASSERT_EQ(systemLines.size(), 1u);
    EXPECT_EQ(systemLines[0], "[EngineBridge] setRoute failed: route refused");
    EXPECT_LT(indexOf("setRoute"), indexOf("setMixSlots"));
    EXPECT_LT(indexOf("setMixSlots"), indexOf("configureOutputLatency"));
}

// Loudness meters restart only when their key changes.
TEST_F(BridgeTest, LoudnessMetersResetOnlyWhenTheirKeyChanges) {
    start(studioConfig("2.0", "2.0", {0, 1}));
    pass();
    pass();
    EXPECT_EQ(bridge->loudnessResetCount(), 1);
    EXPECT_EQ(bridge->outputLoudnessResetCount(), 1);
    model->routingConfig().outputBus.monitors[0].layoutName = "5.1";
    model->routingConfig().outputBus.monitors[0].channelMap = channels(0, 6);
    pass();
    EXPECT_EQ(bridge->loudnessResetCount(), 1);
    EXPECT_EQ(bridge->outputLoudnessResetCount(), 2);
}

}  // namespace
}  // namespace zevro
