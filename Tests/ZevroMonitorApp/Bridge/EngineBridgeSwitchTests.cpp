/*
 * Exercises the bridge's start and switch path against the fixture's recording engine, permission
 * stub, hardware stub and event loop. Permission states decide whether a start happens at all, and
 * the refusals are checked in a fixed order. A good start is checked for the options it hands the
 * engine, the order of its configuration calls and the dead-start watch it arms. Other cases cover
 * when CUT is released after a switch, overlapping switches, failed and narrow starts, satellite
 * lanes, the volume captured at commit, and the building, replacing and cleanup of multi-output
 * aggregate devices. Most cases trigger a start and then call settle before checking what was
 * reported later.
 */
#include <gtest/gtest.h>

#include "ZevroCore/Devices/AggregateKit.h"
#include "ZevroCore/Devices/AggregateKitError.h"
#include "ZevroCore/Devices/AudioSystem.h"
#include "ZevroMonitorApp/Bridge/SwitchFixture.h"

namespace zevro {
namespace {

namespace hal = platform::hal;
using platform::CaptureAuthorization;
using testing_support::EngineSwitchTest;
using testing_support::output;
using testing_support::studioConfig;

// Every state of the capture permission, with its exact log line and what follows.
TEST_F(EngineSwitchTest, EveryPermissionStateLogsItsTextAndDecidesTheStart) {
    // Each row pairs a permission state with the text expected after "microphone: " in the first
    // log line, and says whether a start should follow.
    struct Row {
        CaptureAuthorization state;
        std::string text;
        bool starts;
    };
    // Only authorized starts; restricted, denied and the catch-all other state all refuse, and all
    // give the same NO MIC PERMISSION error.
    const std::vector<Row> rows{
        {CaptureAuthorization::authorized, "authorized", true},
        {CaptureAuthorization::restricted, "RESTRICTED (managed by policy)", false},
        {CaptureAuthorization::denied,
         "DENIED \u2014 System Settings \u203a Privacy & Security \u203a Microphone", false},
        {CaptureAuthorization::other, "unknown", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // Cleared first so the size check after settle counts only this row's start.
        engine->starts.clear();
        startWith(studioConfig("2.0", "2.0", {0, 1}));
        permission->setStatus(row.state);
        bridge->requestMicAndStart();
        // Whatever the permission state, resetConfigRecovery must be the very first seam call.
        EXPECT_EQ(seams->calls().front(), "resetConfigRecovery");
        EXPECT_EQ(logLines.front(), "microphone: " + row.text);
        // authOK and the start call count are already decided synchronously; only the error report
        // waits for the main queue.
        EXPECT_EQ(bridge->authOK(), row.starts);
        EXPECT_EQ(bridge->startCallCount(), row.starts ? 1 : 0);
        EXPECT_TRUE(errors.empty()) << "a refusal is reported later, on the main queue";
        settle();
        EXPECT_EQ(engine->starts.size(), row.starts ? 1u : 0u);
        if (row.starts) {
            EXPECT_TRUE(seamCalled("refreshDevices"));
            EXPECT_EQ(bridge->lastErrorMessage(), std::nullopt);
        } else {
            // A refused row reports exactly one error and sets lastErrorMessage to the same text.
            // It also skips the device refresh and never raises the switching flag.
            EXPECT_EQ(errors, (std::vector<std::optional<std::string>>{"NO MIC PERMISSION"}));
            EXPECT_EQ(bridge->lastErrorMessage(), "NO MIC PERMISSION");
            EXPECT_FALSE(seamCalled("refreshDevices"));
            EXPECT_TRUE(switchingEdges.empty()) << "no switch is attempted";
        }
    }
}

// "Not determined" asks; the answer arrives later and decides on the main queue.
TEST_F(EngineSwitchTest, AnUndecidedPermissionAsksAndFollowsTheAnswer) {
    // Runs once with the request granted and once with it refused.
    for (const bool granted : {true, false}) {
        SCOPED_TRACE(granted ? "granted" : "refused");
        startWith(studioConfig("2.0", "2.0", {0, 1}));
        permission->setStatus(CaptureAuthorization::notDetermined);
        bridge->requestMicAndStart();
        EXPECT_EQ(logLines.front(), "microphone: not determined (never asked / asked and dismissed)");
        // Exactly one permission request is outstanding; the stub holds it until answer is called.
        EXPECT_EQ(permission->waitingRequests(), 1u);
        settle();
        EXPECT_EQ(bridge->startCallCount(), 0) << "nothing starts before the answer";
        // Delivering the answer queues the decision, so the count below stays 0 until the next
        // settle.
        permission->answer(granted);
        EXPECT_EQ(bridge->startCallCount(), 0) << "the answer is handed to the main queue";
        settle();
        EXPECT_EQ(bridge->authOK(), granted);
        EXPECT_EQ(bridge->startCallCount(), granted ? 1 : 0);
        // Only the granted pass leaves the engine running.
        EXPECT_EQ(engine->running.load(), granted);
        if (!granted) {
            EXPECT_EQ(errors, (std::vector<std::optional<std::string>>{"NO MIC PERMISSION"}));
        }
        engine->running = false;
    }
}

// The refusals in their order, each leaving the engine CUT, none committing a
// switch; every one of them still counts as a start call.
TEST_F(EngineSwitchTest, RefusalsComeInTheirOrderAndStillCountAsStartCalls) {
    RoutingConfig config = studioConfig("2.0", "2.0", {0, 1});
    // Both bus devices are removed so that, once permission is granted, the refusals come from the
    // device checks: output is checked before input.
    config.inputBus.device.reset();
    config.outputBus.device.reset();
    startWith(config);

    // Permission is checked first: with none asked yet, the switch is refused before either
    // missing device is noticed.
    bridge->performSwitch(false, false);  // no permission asked yet
    EXPECT_EQ(logLines, (std::vector<std::string>{"start refused: no microphone permission"}));
    EXPECT_EQ(bridge->lastErrorMessage(), "NO MIC PERMISSION");
    EXPECT_EQ(bridge->engineStartError(), std::nullopt) << "a missing permission leaves the start error";
    EXPECT_TRUE(engine->masterMuted);
    settle();
    // A permission refusal gives no stats report, unlike the device refusal below, which gives
    // one.
    EXPECT_EQ(statsReports, 0);

    // With permission granted, the missing output device is the next refusal, and it also records
    // a notRunning start error.
    permission->setStatus(CaptureAuthorization::authorized);
    bridge->requestMicAndStart();
    EXPECT_EQ(logLines.back(), "start refused: no output device configured");
    EXPECT_EQ(bridge->lastErrorMessage(), "no output device");
    ASSERT_TRUE(bridge->engineStartError());
    EXPECT_EQ(bridge->engineStartError()->controllerCase, MonitorControllerError::Case::notRunning);
    settle();
    EXPECT_EQ(statsReports, 1);

    // Giving the output bus a device moves the refusal on to the missing input device, whose
    // message is "No source".
    model->routingConfig().outputBus.device = interfaceInfo();
    bridge->performSwitch(true, false);
    EXPECT_EQ(logLines.back(), "start refused: no input device configured");
    EXPECT_EQ(bridge->lastErrorMessage(), "No source");
    settle();

    EXPECT_EQ(errors, (std::vector<std::optional<std::string>>{"NO MIC PERMISSION", "no output device", "No source"}));
    // All three refusals count as start calls, yet none of them advances the switch generation
    // past 0, raises the switching flag or reaches engine start.
    EXPECT_EQ(bridge->startCallCount(), 3);
    EXPECT_EQ(bridge->switchGeneration(), 0);
    EXPECT_TRUE(switchingEdges.empty());
    EXPECT_TRUE(engine->starts.empty());
    EXPECT_EQ(countOf("setMuted 1"), 3) << "each call cuts first";
}

TEST_F(EngineSwitchTest, ASleepingSystemChangesNothing) {
    startWith(studioConfig("2.0", "2.0", {0, 1}));
    // While the system is marked sleeping, a request leaves no engine call, no start call and no
    // switching edge, even after settle.
    bridge->setSystemSleeping(true);
    bridge->requestMicAndStart();
    settle();
    EXPECT_EQ(bridge->startCallCount(), 0);
    EXPECT_TRUE(engine->callNames().empty());
    EXPECT_TRUE(switchingEdges.empty());
}

TEST_F(EngineSwitchTest, AStartBindsTheCapturedDevicesAndArmsTheDeadStartWatch) {
    startWith(studioConfig("2.0", "2.0", {0, 1}));
    bridge->requestMicAndStart();
    // The switching flag rises synchronously at the request; it falls only once the queued start
    // completes, which gives the edges true then false.
    EXPECT_TRUE(bridge->isSwitching());
    EXPECT_EQ(switchingEdges, std::vector<bool>{true});
    settle();

    ASSERT_EQ(engine->starts.size(), 1u);
    const MonitorController::StartOptions& o = engine->starts[0];
    // Source and sink both resolve to the interface. There is no talkback input and no satellite
    // lane, and the format strategy is acceptPostBind.
    EXPECT_EQ(o.sourceID, kInterfaceID);
    EXPECT_EQ(o.sinkName, "Interface");
    EXPECT_TRUE(o.allowNonWhitelistedSink) << "the interface is a physical sink";
    EXPECT_FALSE(o.talkbackInput);
    EXPECT_EQ(o.formatStrategy, CaptureEngine::FormatStrategy::acceptPostBind);
    EXPECT_TRUE(o.satellites.empty());
    EXPECT_EQ(bridge->lastStartTalkbackInput(), std::nullopt);
    // Clock settings and plug-ins are handed over before the start; the route after it.
    EXPECT_LT(indexOf("setClockPreferences"), indexOf("configureOutputAudioUnits"));
    EXPECT_LT(indexOf("configureMainAudioUnits"), indexOf("start "));
    EXPECT_LT(indexOf("start "), indexOf("setRoute"));

    // After settle the switch has finished, with no start error.
    EXPECT_FALSE(bridge->isSwitching());
    EXPECT_EQ(switchingEdges, (std::vector<bool>{true, false}));
    EXPECT_EQ(bridge->engineStartError(), std::nullopt);
    EXPECT_TRUE(engine->masterMuted) << "an operator start leaves CUT on";
    EXPECT_TRUE(logged("engine started: source 'Interface' 16ch\u2192tap 2ch, sink 'Interface' 16ch, needs source ch 1"));
    EXPECT_EQ(bridge->multiOutputLifecycleLog(), std::vector<std::string>{"start"});
    // The watch belongs to generation 1, the first switch. Its startedAt and lastSwitchEndedAt
    // both equal loop.now(), so start and completion are stamped at the same loop time here.
    ASSERT_TRUE(bridge->deadStartWatch());
    EXPECT_EQ(bridge->deadStartWatch()->generation, 1);
    EXPECT_EQ(bridge->deadStartWatch()->startedAt, loop.now());
    EXPECT_FALSE(bridge->deadStartWatch()->isRescue);
    EXPECT_EQ(bridge->lastSwitchEndedAt(), loop.now());
    // A good start updates the black-box binding, schedules the deferred config check and stops
    // any room and speaker check.
    EXPECT_TRUE(seamCalled("updateBlackBoxBinding Interface > Interface > Interface"));
    EXPECT_TRUE(seamCalled("scheduleDeferredConfigCheck"));
    EXPECT_TRUE(seamCalled("stopRoomCheck device"));
    EXPECT_TRUE(seamCalled("stopSpeakerCheck"));
    // The captured device is known by UID, and the bus's first source counts as captured.
    EXPECT_EQ(bridge->activeCaptureDeviceUID(), "Interface-UID");
    EXPECT_TRUE(bridge->isSourceCaptured(model->routingConfig().inputBus.sources[0]));

    // A second start stops the first one and says so.
    bridge->setNextStartIsDeadStartRescue(true);
    bridge->performSwitch(false, false);
    settle();
    EXPECT_EQ(bridge->multiOutputLifecycleLog(), (std::vector<std::string>{"start", "stop", "start"}));
    EXPECT_TRUE(bridge->deadStartWatch()->isRescue);
    EXPECT_FALSE(bridge->nextStartIsDeadStartRescue());
}

// Release of CUT after a good start, for every combination that matters.
TEST_F(EngineSwitchTest, PreserveUnmuteReleasesCutOnlyWhenTheRulesAllow) {
    // preserve is the second argument of performSwitch; cutBefore is the CUT state before the
    // switch; recoveryWish is a pending recovery request to un-CUT; operatorCut is a CUT pressed
    // while the switch is in flight; mutedAfter is the expected result.
    struct Row {
        std::string name;
        bool preserve;
        bool cutBefore;
        bool recoveryWish;
        bool operatorCut;
        bool mutedAfter;
    };
    // CUT is released only with preserveUnmute, only when CUT was off before or a recovery asked
    // for release, and never when the operator cuts mid-switch. For example, the fourth row has
    // preserve, CUT before and a recovery wish, so one setMuted 0 follows and the engine ends
    // un-CUT.
    const std::vector<Row> rows{
        {"un-CUT before", true, false, false, false, false},
        {"operator CUT during the switch", true, false, false, true, true},
        {"CUT before, no recovery wish", true, true, false, false, true},
        {"CUT before, recovery asked to un-CUT", true, true, true, false, false},
        {"without preserveUnmute", false, false, true, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        startWith(studioConfig("2.0", "2.0", {0, 1}));
        switchNow();
        engine->setMuted(row.cutBefore);
        bridge->setRecoveryUnmuteRequested(row.recoveryWish);
        // Empties the call log so setMuted 0 counts only a release made by this switch.
        engine->clear();
        bridge->performSwitch(false, row.preserve);
        EXPECT_TRUE(engine->masterMuted) << "every switch cuts first";
        // The operator CUT lands after the switch has cut but before the queued completion runs,
        // and that timing is what must block the release.
        if (row.operatorCut) bridge->setMuted(true);
        settle();
        EXPECT_EQ(engine->masterMuted, row.mutedAfter);
        EXPECT_EQ(countOf("setMuted 0"), row.mutedAfter ? 0 : 1);
        // Every row consumes the recovery wish, whether or not it was used.
        EXPECT_FALSE(bridge->recoveryUnmuteRequested());
    }
}

// Two switches before the engine queue runs: both starts run, in order, but
// only the second reports, and CUT is lifted once.
TEST_F(EngineSwitchTest, TwoQuickSwitchesGiveOneCompletion) {
    startWith(studioConfig("2.0", "2.0", {0, 1}));
    switchNow();
    engine->setMuted(false);
    engine->clear();
    switchingEdges.clear();
    errors.clear();
    // Everything left over from switchNow is reset so the counts below belong only to the two
    // quick switches.
    statsReports = 0;

    // The second switch finds CUT on (the first one's): it may lift it only
    // because a recovery asked for that.
    bridge->setRecoveryUnmuteRequested(true);
    // Both calls are made before any queue runs. The generation goes from 1, set by switchNow, to
    // 3, and the first completion finds itself overtaken.
    bridge->performSwitch(false, true);
    bridge->performSwitch(true, true);
    EXPECT_EQ(bridge->switchGeneration(), 3);
    settle();
    // Each switch stops the engine before its start, so there are two stops and two starts.
    EXPECT_EQ(countOf("stop"), 2);
    EXPECT_EQ(engine->callsStartingWith("start ").size(), 2u);
    // The flag is raised by each switch and lowered once, by the latest completion. That same
    // completion is the only one to report an error and stats.
    EXPECT_EQ(switchingEdges, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(statsReports, 1);
    EXPECT_EQ(countOf("setMuted 0"), 1) << "CUT released at most once";
    EXPECT_FALSE(engine->masterMuted);
    // The watch belongs to generation 3, the newer switch; the start call count of 3 is switchNow
    // plus the two quick switches.
    EXPECT_EQ(bridge->deadStartWatch()->generation, 3);
    EXPECT_EQ(bridge->startCallCount(), 3);
}

// Whatever the release decision, a failed start keeps CUT and hands over to recovery.
TEST_F(EngineSwitchTest, AFailedStartNeverUnCutsAndHandsOverToRecovery) {
    startWith(studioConfig("2.0", "2.0", {0, 1}));
    switchNow();
    engine->setMuted(false);
    engine->running = false;
    // The same error is built twice: once for the engine to throw, and once to get the message
    // text to compare against.
    engine->startError = MonitorControllerError::startFailed("the sink vanished");
    const std::string text = MonitorControllerError::startFailed("the sink vanished").what();
    errors.clear();
    seams->clearCalls();
    engine->clear();

    // preserveUnmute is asked for with CUT off beforehand, the case that would otherwise release
    // CUT.
    bridge->performSwitch(false, true);
    settle();
    EXPECT_TRUE(engine->masterMuted);
    EXPECT_EQ(countOf("setMuted 0"), 0);
    EXPECT_TRUE(logged("engine start FAILED: " + text));
    EXPECT_EQ(bridge->lastErrorMessage(), text);
    EXPECT_EQ(errors.back(), text);
    ASSERT_TRUE(bridge->engineStartError());
    EXPECT_EQ(bridge->engineStartError()->controllerCase, MonitorControllerError::Case::startFailed);
    EXPECT_TRUE(bridge->recoveryPending());
    EXPECT_TRUE(bridge->recoveryUnmuteRequested()) << "the wish to come back un-CUT is kept for the recovery";
    // The startFailed case is handed to configuration recovery with the binding-start-failed
    // reason. No dead-start watch is armed and no route is set.
    EXPECT_TRUE(seamCalled("handleEngineConfigurationChange binding-start-failed"));
    EXPECT_FALSE(bridge->deadStartWatch());
    EXPECT_FALSE(bridge->isSwitching());
    EXPECT_EQ(engine->callsStartingWith("setRoute").size(), 0u) << "no routing after a failed start";
    EXPECT_FALSE(seamCalled("updateBlackBoxBinding Interface > Interface > Interface"));

    // Another kind of failure is only reported.
    engine->startError = MonitorControllerError::alreadyRunning();
    // Cleared by hand so the check below shows that this second failure did not set it again.
    bridge->setRecoveryPending(false);
    seams->clearCalls();
    bridge->performSwitch(false, true);
    settle();
    EXPECT_EQ(bridge->lastErrorMessage(), std::string(MonitorControllerError::alreadyRunning().what()));
    EXPECT_FALSE(bridge->recoveryPending());
    EXPECT_FALSE(seamCalled("handleEngineConfigurationChange binding-start-failed"));
    EXPECT_TRUE(engine->masterMuted);
}

TEST_F(EngineSwitchTest, ANarrowCaptureStartsAndSaysSo) {
    startWith(studioConfig("2.0", "2.0", {0, 1}));
    // A narrow warning in the negotiation result becomes a NARROW message with no start error; the
    // start still counts, so a watch is armed.
    engine->negotiation.narrowWarning = "device reports 16 channels, tap delivers 2";
    switchNow();
    EXPECT_EQ(bridge->lastErrorMessage(), "NARROW 16\u21922ch");
    EXPECT_EQ(bridge->engineStartError(), std::nullopt);
    EXPECT_TRUE(logged("narrow capture: device reports 16 channels, tap delivers 2"));
    EXPECT_TRUE(bridge->deadStartWatch()) << "a narrow start is a start";
}

// The source's own interface must be live with inputs; when it is, its live
// record becomes the bus device the engine captures from.
TEST_F(EngineSwitchTest, TheSelectedSourcesOwnInterfaceMustBeLive) {
    struct Row {
        std::string name;
        AudioDeviceInfo device;
        bool offline;
    };
    // The first row's UID is absent from the live enumeration. The second names the other device,
    // which the row calls without inputs. The third carries the interface's UID under a stale id
    // and must resolve to the live interface record.
    const std::vector<Row> rows{
        {"absent", {99, "Gone-UID", "Gone", 8, 0}, true},
        {"without inputs", {kOtherID, "Other-UID", "Other", 0, 16}, true},
        {"live, with a stale id", {77, "Interface-UID", "Interface", 16, 16}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RoutingConfig config = studioConfig("2.0", "2.0", {0, 1});
        // The bus device is set to Other so the live row can show the bus device replaced by the
        // source's own interface record.
        config.inputBus.device = otherInfo();
        config.inputBus.sources[0].device = row.device;
        startWith(config);
        permission->setStatus(CaptureAuthorization::authorized);
        bridge->requestMicAndStart();
        settle();
        if (row.offline) {
            const std::string message = "SOURCE INTERFACE OFFLINE \u00b7 " + row.device.name;
            EXPECT_EQ(bridge->lastErrorMessage(), message);
            EXPECT_EQ(errors, (std::vector<std::optional<std::string>>{message}));
            EXPECT_TRUE(logged("start refused: bound source '" + row.device.name + "' (uid=" + row.device.uid +
                               ") is not in the live enumeration with input channels"));
            // An offline refusal stops the engine once, makes no start and leaves the interface
            // among the sinks muted by the monitor.
            EXPECT_EQ(bridge->stopCallCount(), 1);
            EXPECT_TRUE(engine->starts.empty());
            EXPECT_TRUE(engine->masterMuted);
            EXPECT_TRUE(bridge->sinkMutedByMonitor().contains(kInterfaceID)) << "the operator CUT is on";
        } else {
            EXPECT_EQ(model->routingConfig().inputBus.device, interfaceInfo());
            ASSERT_EQ(engine->starts.size(), 1u);
            EXPECT_EQ(engine->starts[0].sourceID, kInterfaceID);
        }
        // Either way, the request counts as one start call.
        EXPECT_EQ(bridge->startCallCount(), 1);
    }
}

// Outputs on other interfaces become satellite lanes of the start.
TEST_F(EngineSwitchTest, SatellitesAreStartedAndLogged) {
    RoutingConfig config = studioConfig("2.0", "2.0", {0, 1});
    // A second active monitor on Other-UID gives the start a satellite lane on Other.
    Rovoruv side = output("side", "2.0", {0, 1});
    side.deviceUID = "Other-UID";
    side.isActive = true;
    config.outputBus.monitors[0].isActive = true;
    config.outputBus.monitors.push_back(side);
    startWith(config);
    // skips and lanes are what the engine reports back; the bridge logs a line for each skip and
    // each lane.
    engine->skips = {"'Spare' has no output channels"};
    engine->lanes = {{kOtherID, "Other", 2, {0, 1}}};
    switchNow();

    ASSERT_EQ(engine->starts.size(), 1u);
    ASSERT_EQ(engine->starts[0].satellites.size(), 1u);
    EXPECT_EQ(engine->starts[0].satellites[0].deviceID, kOtherID);
    EXPECT_EQ(engine->starts[0].satellites[0].deviceName, "Other");
    // The bridge keeps started satellites by UID, not by device id.
    EXPECT_EQ(bridge->startedSatelliteUIDs(), std::set<std::string>{"Other-UID"});
    EXPECT_TRUE(logged("0160: satellite skipped \u2014 'Spare' has no output channels"));
    EXPECT_TRUE(logged("0160: satellite 'Other' 2ch route=[0, 1]"));
}

// The start sets the volume captured when the switch committed; the
// completion sets it again only when it has changed since.
TEST_F(EngineSwitchTest, TheStartUsesTheVolumeCapturedAtTheCommit) {
    // The stored volume preference is -20 dB and is read when the switch commits.
    preferences->set("configuration.volumeDB", -20.0);
    startWith(studioConfig("2.0", "2.0", {0, 1}));
    permission->setStatus(CaptureAuthorization::authorized);
    bridge->requestMicAndStart();
    // Draining only the engine queue runs the start without running the completion on the main
    // loop.
    engineQueue->drain();
    EXPECT_EQ(engine->volumeDB, -20.0f) << "the start uses the volume captured at the commit";
    engine->clear();
    // The completion runs after the log is cleared, so any setVolumeDB it made would be counted
    // here.
    loop.runDue();
    EXPECT_EQ(countOf("setVolumeDB -20"), 0) << "an unchanged volume is not set again";
}

// --- Multi-output devices ---

TEST_F(EngineSwitchTest, AMultiOutputSpecBuildsAPrivateDeviceAndTheNextSwitchReplacesIt) {
    RoutingConfig config = studioConfig("2.0", "2.0", {0, 1});
    // The two members are listed by UID under the name Desk; the 32 output channels asserted below
    // match 16 + 16 in the spec.
    config.outputBus.multiOutput = MultiOutputSpec{{"Interface-UID", "Other-UID"}, "Desk", {16, 16}, false};
    startWith(config);
    std::vector<std::string> words;
    // The hook must see the same lifecycle words as the bridge's own log, in the same order.
    bridge->fakeMultiOutputLifecycle = [&](const std::string& word) { words.push_back(word); };
    switchNow();

    // A destroy comes before create, so any earlier aggregate is gone before the new one is built.
    EXPECT_EQ(bridge->multiOutputLifecycleLog(), (std::vector<std::string>{"destroy", "create", "start"}));
    EXPECT_EQ(words, bridge->multiOutputLifecycleLog());
    const auto devices = multiOutputDevices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].name, aggregateName("Desk"));
    EXPECT_EQ(devices[0].outputChannels, 32);
    ASSERT_TRUE(bridge->activeMultiOutputAggregate());
    EXPECT_EQ(bridge->activeMultiOutputAggregate()->id, devices[0].id);
    // The built aggregate replaces the output bus device and becomes the sink of the start.
    EXPECT_EQ(model->routingConfig().outputBus.device, devices[0]) << "the bus plays on the new device";
    ASSERT_EQ(engine->starts.size(), 1u);
    EXPECT_EQ(engine->starts[0].sinkID, devices[0].id);
    EXPECT_TRUE(seamCalled("updateBlackBoxBinding Interface > Interface+Other > " + aggregateName("Desk")));

    // The next switch takes the device down and builds a fresh one.
    bridge->performSwitch(false, false);
    settle();
    EXPECT_EQ(bridge->multiOutputLifecycleLog(),
              (std::vector<std::string>{"destroy", "create", "start", "stop", "destroy", "create", "start"}));
    const auto after = multiOutputDevices();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0].id, devices[0].id);

    // A stop removes it and leaves none behind.
    bridge->stopEngine(false);
    settle();
    EXPECT_TRUE(multiOutputDevices().empty());
    EXPECT_FALSE(bridge->activeMultiOutputAggregate());
    EXPECT_EQ(bridge->multiOutputLifecycleLog().back(), "destroy");
}

TEST_F(EngineSwitchTest, AnEmptyMultiOutputListFailsAtTheAggregateStep) {
    RoutingConfig config = studioConfig("2.0", "2.0", {0, 1});
    // With no members, building fails with tooFewDevices(0). The log shows only the cleanup
    // destroy, no start is made and CUT stays on.
    config.outputBus.multiOutput = MultiOutputSpec{{}, "Nothing", {}, false};
    startWith(config);
    switchNow();
    const std::string message =
        "MULTI-OUTPUT \u00b7 build failed: " + std::string(AggregateKitError::tooFewDevices(0).what());
    EXPECT_EQ(bridge->lastErrorMessage(), message);
    EXPECT_EQ(errors.back(), message);
    ASSERT_TRUE(bridge->engineStartError());
    EXPECT_EQ(bridge->engineStartError()->controllerCase, MonitorControllerError::Case::notRunning);
    EXPECT_FALSE(bridge->isSwitching());
    EXPECT_EQ(switchingEdges, (std::vector<bool>{true, false}));
    EXPECT_EQ(bridge->multiOutputLifecycleLog(), std::vector<std::string>{"destroy"});
    EXPECT_TRUE(engine->starts.empty());
    EXPECT_TRUE(multiOutputDevices().empty());
    EXPECT_TRUE(engine->masterMuted);
}

TEST_F(EngineSwitchTest, AMissingMultiOutputMemberRefusesBeforeCommitting) {
    RoutingConfig config = studioConfig("2.0", "2.0", {0, 1});
    // Unplugged-UID is not a live device, so the check refuses before committing: the message is
    // set synchronously but reported only after settle.
    config.outputBus.multiOutput = MultiOutputSpec{{"Interface-UID", "Unplugged-UID"}, "Desk", {16, 2}, false};
    startWith(config);
    bridge->requestMicAndStart();
    EXPECT_EQ(bridge->lastErrorMessage(), "MULTI-OUTPUT \u00b7 Desk missing");
    EXPECT_TRUE(errors.empty());
    settle();
    EXPECT_EQ(errors, (std::vector<std::optional<std::string>>{"MULTI-OUTPUT \u00b7 Desk missing"}));
    EXPECT_EQ(bridge->engineStartError()->controllerCase, MonitorControllerError::Case::notRunning);
    EXPECT_EQ(bridge->stopCallCount(), 0) << "a stopped engine is not stopped again";
    EXPECT_EQ(bridge->startCallCount(), 1);
    EXPECT_TRUE(engine->starts.empty());
}

// An aggregate built for a switch that has been overtaken has no user: it goes at once.
TEST_F(EngineSwitchTest, AnAggregateOfAnOvertakenSwitchIsDestroyed) {
    RoutingConfig config = studioConfig("2.0", "2.0", {0, 1});
    config.outputBus.multiOutput = MultiOutputSpec{{"Interface-UID", "Other-UID"}, "Desk", {16, 16}, false};
    startWith(config);
    permission->setStatus(CaptureAuthorization::authorized);
    bridge->requestMicAndStart();
    // Draining only the engine queue builds the aggregate while its record has not yet reached the
    // main thread.
    engineQueue->drain();
    ASSERT_EQ(multiOutputDevices().size(), 1u) << "built on the engine queue";
    bridge->performSwitch(false, false);  // before the first one's record reaches the main thread
    // When the older switch's record arrives, that switch has been overtaken, so its aggregate is
    // destroyed and never becomes active.
    loop.runDue();
    EXPECT_TRUE(multiOutputDevices().empty());
    EXPECT_FALSE(bridge->activeMultiOutputAggregate());
    settle();
    // After settle, only the newer switch's aggregate exists, and only that switch starts the
    // engine.
    EXPECT_EQ(multiOutputDevices().size(), 1u);
    EXPECT_EQ(engine->starts.size(), 1u) << "only the newer switch starts";
    EXPECT_EQ(bridge->multiOutputLifecycleLog(), (std::vector<std::string>{"destroy", "destroy", "create", "start"}));
}

// Hardware that makes no aggregate devices (the ALSA backend answers every
// request with this status) fails the start at the aggregate step.
TEST_F(EngineSwitchTest, HardwareWithoutAggregatesFailsTheMultiOutputStart) {
    RoutingConfig config = studioConfig("2.0", "2.0", {0, 1});
    config.outputBus.multiOutput = MultiOutputSpec{{"Interface-UID", "Other-UID"}, "Desk", {16, 16}, false};
    startWith(config);
    // Every aggregate creation now fails with kUnsupportedOperation, and that status shows in the
    // build-failed message.
    hardware->setAggregateFaults(hal::AggregateFaults::creationFails(hal::status::kUnsupportedOperation));
    switchNow();
    EXPECT_EQ(bridge->lastErrorMessage(),
              "MULTI-OUTPUT \u00b7 build failed: " +
                  std::string(AggregateKitError::createFailed(hal::status::kUnsupportedOperation).what()));
    EXPECT_TRUE(engine->starts.empty());
    EXPECT_FALSE(bridge->isSwitching());
}

// A device that will not go stays behind; the next switch finds it by its name.
TEST_F(EngineSwitchTest, AMultiOutputDeviceThatWillNotGoIsRemovedLater) {
    RoutingConfig config = studioConfig("2.0", "2.0", {0, 1});
    config.outputBus.multiOutput = MultiOutputSpec{{"Interface-UID", "Other-UID"}, "Desk", {16, 16}, false};
    startWith(config);
    switchNow();
    ASSERT_EQ(multiOutputDevices().size(), 1u);
    // Destroy now fails. The bridge drops its record anyway, and the device stays in the hardware
    // list.
    hardware->setAggregateFaults(hal::AggregateFaults::destroyFails(-50));
    bridge->stopEngine(false);
    settle();
    EXPECT_EQ(multiOutputDevices().size(), 1u) << "the failure is ignored";
    EXPECT_FALSE(bridge->activeMultiOutputAggregate());
    hardware->setAggregateFaults({});
    // With the faults cleared, the next switch removes the leftover device before building its
    // own.
    bridge->performSwitch(false, false);
    settle();
    const auto devices = multiOutputDevices();
    ASSERT_EQ(devices.size(), 1u) << "the leftover is gone, the new one is there";
    EXPECT_EQ(bridge->activeMultiOutputAggregate()->id, devices[0].id);
}

// Leftovers of an earlier run (found by their name) are removed by the first switch.
TEST_F(EngineSwitchTest, TheFirstSwitchRemovesLeftoverMultiOutputDevices) {
    startWith(studioConfig("2.0", "2.0", {0, 1}));
    // An aggregate made directly through AggregateKit under an aggregateName name; the first
    // switch must recognise it and remove it.
    AggregateKit::createOutputAggregate({interfaceInfo(), otherInfo()}, aggregateName("Old"), false);
    ASSERT_EQ(multiOutputDevices().size(), 1u);
    switchNow();
    EXPECT_TRUE(multiOutputDevices().empty());
    EXPECT_EQ(engine->starts.size(), 1u);
}

}  // namespace
}  // namespace zevro
