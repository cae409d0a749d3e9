/*
 * Covers how the bridge stops its engine: a plain stop, a stop racing a switch, stops through the
 * test hooks, the quit path, and the record of waits for the engine queue. EngineStopTest builds
 * on the switch fixture, whose recorded switching edges, stats reports, seam calls and engine
 * calls show what a stop did and in what order. The engine queue runs only when the test drains
 * it, through settle or by hand. So expectations before settle describe the synchronous part of a
 * call, and those after it describe the queued part. The last test runs the shared bridge in a
 * death-test child process, because that bridge is never destroyed.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Platform/Defaults/UserDefaults.h"
#include "ZevroCore/Devices/AggregateKit.h"
#include "ZevroCore/Devices/AudioSystem.h"
#include "ZevroMonitorApp/Bridge/SwitchFixture.h"
#include "ZevroMonitorApp/Shell/AppDefaults.h"

namespace zevro {
namespace {

using testing_support::EngineSwitchTest;
using testing_support::studioConfig;

class EngineStopTest : public EngineSwitchTest {
protected:
    /// A started engine, its reports forgotten.
    void running() {
        startWith(studioConfig("2.0", "2.0", {0, 1}));
        bridge->requestMicAndStart();
        // settle drains the queued start so the engine is running before the records are cleared.
        settle();
        ASSERT_TRUE(engine->running.load());
        // Clearing the records here makes each test's counts refer only to what follows the start.
        // The multi-output lifecycle log is not cleared, so it still begins with the start's
        // entry.
        switchingEdges.clear();
        statsReports = 0;
        seams->clearCalls();
        engine->clear();
    }
};

// A stop is a switch without a start: a generation, the switching span, a report.
TEST_F(EngineStopTest, AStopReportsLikeASwitchAndLeavesCutAndTheStatusAlone) {
    running();
    // An error message set before the stop must survive it untouched.
    bridge->setLastErrorMessage(std::string("NARROW 16\u21922ch"));
    engine->setMuted(false);
    const std::int64_t generation = bridge->switchGeneration();
    // Before settle, the stop has already opened a new generation, entered the switching span and
    // called the cue-arming and speaker-check seams. The engine itself stops only when the queue
    // runs.
    bridge->stopEngine(true);
    EXPECT_EQ(bridge->switchGeneration(), generation + 1);
    EXPECT_TRUE(bridge->isSwitching());
    EXPECT_EQ(switchingEdges, std::vector<bool>{true});
    EXPECT_EQ(bridge->stopCallCount(), 1);
    EXPECT_TRUE(seamCalled("invalidateCueArming"));
    EXPECT_TRUE(seamCalled("handleEngineStoppedForSpeakerCheck"));
    settle();
    EXPECT_FALSE(engine->running.load());
    EXPECT_FALSE(bridge->isSwitching());
    EXPECT_EQ(switchingEdges, (std::vector<bool>{true, false}));
    EXPECT_EQ(statsReports, 1);
    // The switch end is stamped with the virtual loop time at which the completion ran.
    EXPECT_EQ(bridge->lastSwitchEndedAt(), loop.now());
    EXPECT_TRUE(seamCalled("updateBlackBoxBinding none"));
    EXPECT_TRUE(seamCalled("scheduleDeferredConfigCheck"));
    EXPECT_EQ(bridge->multiOutputLifecycleLog().back(), "stop");
    EXPECT_FALSE(engine->masterMuted) << "a stop does not CUT";
    EXPECT_EQ(bridge->lastErrorMessage(), "NARROW 16\u21922ch");
    EXPECT_EQ(bridge->engineStartError(), std::nullopt);
}

TEST_F(EngineStopTest, OnlyAStopWithoutPreservingRecoveryResetsIt) {
    running();
    bridge->setRecoveryPending(true);
    bridge->setRecoveryUnmuteRequested(true);
    // Passing true preserves recovery: both flags survive and no recovery-reset seam is called.
    bridge->stopEngine(true);
    settle();
    EXPECT_TRUE(bridge->recoveryPending());
    EXPECT_TRUE(bridge->recoveryUnmuteRequested());
    EXPECT_FALSE(seamCalled("resetConfigRecovery"));
    EXPECT_NE(bridge->lastSwitchEndedAt(), 0);

    // Passing false resets the recovery state at once, before the queue runs, and also drops the
    // dead-start watch.
    bridge->stopEngine(false);
    EXPECT_FALSE(bridge->recoveryPending());
    EXPECT_FALSE(bridge->recoveryUnmuteRequested());
    EXPECT_FALSE(bridge->deadStartWatch());
    EXPECT_TRUE(seamCalled("resetConfigRecovery"));
    // The queued stop is drained so nothing is left on the queue when the test ends.
    settle();
}

TEST_F(EngineStopTest, AStopFollowedAtOnceByASwitchEndsStarted) {
    running();
    bridge->stopEngine(false);
    // The switch is requested while the stop is still switching, so switching is entered twice and
    // left once: true, true, false.
    bridge->performSwitch(false, false);
    settle();
    EXPECT_TRUE(engine->running.load());
    EXPECT_FALSE(bridge->isSwitching());
    EXPECT_EQ(switchingEdges, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(statsReports, 1) << "only the switch reports";
    // The switch saw a running engine when it committed, so it records its own stop too.
    EXPECT_EQ(bridge->multiOutputLifecycleLog(), (std::vector<std::string>{"start", "stop", "stop", "start"}));
}

TEST_F(EngineStopTest, AStopWhileASwitchIsInFlightEndsStopped) {
    running();
    // This reverses the previous test's order: the switch is queued before the stop, so its start
    // runs first and the stop's work comes after it.
    bridge->performSwitch(false, false);
    bridge->stopEngine(false);
    settle();
    EXPECT_FALSE(engine->running.load()) << "the queue runs the start, then the stop";
    EXPECT_EQ(engine->callsStartingWith("start ").size(), 1u);
    EXPECT_FALSE(bridge->isSwitching());
    EXPECT_EQ(switchingEdges, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(statsReports, 1) << "the switch's completion is void";
    // The stop without preserved recovery leaves no dead-start watch behind the switch's start.
    EXPECT_FALSE(bridge->deadStartWatch());
}

// The test hooks replace the controller's start and stop.
TEST_F(EngineStopTest, FakeStartAndStopLeaveTheControllerAlone) {
    RoutingConfig config = studioConfig("2.0", "2.0", {0, 1});
    config.inputBus.device.reset();  // the hooks skip the device checks
    startWith(config);
    // A leftover multi-output aggregate over both interfaces is created first, so its survival
    // shows whether leftovers were searched.
    AggregateKit::createOutputAggregate({interfaceInfo(), otherInfo()}, aggregateName("Old"), false);
    int starts = 0;
    int stops = 0;
    // Both hooks only count calls, so the engine itself receives no start from the switch.
    bridge->fakeStart = [&] { ++starts; };
    bridge->fakeStop = [&] { ++stops; };
    bridge->performSwitch(false, false);  // no permission asked: the hooks skip that too
    settle();
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(engine->starts.empty());
    EXPECT_EQ(engine->callsStartingWith("setDimDB").size(), 1u) << "levels are set as after a start";
    EXPECT_EQ(multiOutputDevices().size(), 1u) << "leftovers are not searched while the hooks are installed";
    EXPECT_FALSE(seamCalled("updateBlackBoxBinding none"));
    EXPECT_EQ(bridge->multiOutputLifecycleLog(), (std::vector<std::string>{"stop", "start"}));
    // The faked start arms the dead-start watch just as a real start does.
    ASSERT_TRUE(bridge->deadStartWatch());

    // Engine calls are cleared so the stop's effects are counted from here on.
    engine->clear();
    bridge->stopEngine(false);
    settle();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(engine->stops, 1) << "only the switch's own stop reached the engine";
    EXPECT_FALSE(seamCalled("updateBlackBoxBinding none")) << "the black box keeps its binding";
    EXPECT_EQ(multiOutputDevices().size(), 1u);
}

// Quit: what is pending is written, the system mute is given back before the
// engine stops, and multi-output devices go even while test hooks are installed.
TEST_F(EngineStopTest, QuitGivesBackTheSystemMuteBeforeTheEngineStops) {
    running();
    // A no-op stop hook lets the test show that the quit stops the controller itself whatever the
    // hook does.
    bridge->fakeStop = [] {};
    AggregateKit::createOutputAggregate({interfaceInfo(), otherInfo()}, aggregateName("Old"), false);
    // CUT mirrors onto the interface's hardware mute and is recorded as set by the monitor, and
    // the quit has to give it back.
    bridge->setMuted(true);
    ASSERT_TRUE(bridge->sinkMutedByMonitor().contains(kInterfaceID));
    ASSERT_EQ(AudioSystem::outputHardwareMute(kInterfaceID), true);
    bool stoppedBeforeRelease = false;
    // The hook wraps the hardware mute call. When the mute is released it records whether the
    // engine had already stopped, then forwards the call.
    bridge->hardwareMuteForTest = [&](std::uint32_t id, bool muted) {
        if (!muted) stoppedBeforeRelease = !engine->running.load();
        return AudioSystem::setOutputHardwareMute(id, muted);
    };
    // Renaming an output and scheduling a save leaves a save pending, which the quit must write
    // out.
    model->routingConfig().outputBus.monitors[0].name = "Renamed";
    bridge->scheduleSave();
    const std::size_t saves = configuration->saves.size();
    const std::int64_t generation = bridge->switchGeneration();
    seams->clearCalls();
    switchingEdges.clear();

    // The queue is run by hand: serve it from a helper thread while the quit waits.
    std::atomic<bool> quitDone{false};
    // stopEngineOnTerminate waits on the engine queue, so this thread drains it until the quit
    // returns; without it the queued work would never run.
    std::thread server([&] {
        while (!quitDone.load()) {
            engineQueue->drain();
            std::this_thread::yield();
        }
    });
    bridge->stopEngineOnTerminate();
    // quitDone is set only after the quit returns, so the server drains for the whole call before
    // join waits for it.
    quitDone = true;
    server.join();

    // False here means the engine was still running when the hardware mute was released, which is
    // the order the quit keeps.
    EXPECT_FALSE(stoppedBeforeRelease);
    EXPECT_EQ(AudioSystem::outputHardwareMute(kInterfaceID), false);
    EXPECT_FALSE(engine->running.load()) << "the controller itself is stopped at quit";
    EXPECT_EQ(multiOutputDevices().size(), 0u);
    EXPECT_EQ(configuration->saves.size(), saves + 1) << "the pending save is written";
    const auto calls = seams->calls();
    ASSERT_GE(calls.size(), 3u);
    // Only the first three seam calls and their order are fixed; any later calls are not checked.
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 3),
              (std::vector<std::string>{"stopAirPlayOutput", "invalidateCueArming", "releaseTalkbackLatch"}));
    EXPECT_EQ(bridge->switchGeneration(), generation) << "a quit opens no generation";
    // Running the loop's due work after the quit shows that no delayed switching report was left
    // scheduled.
    loop.runDue();
    EXPECT_TRUE(switchingEdges.empty()) << "and reports nothing later";
}

// A thread waiting for the engine queue records the wait, and a notable one is logged.
TEST_F(EngineStopTest, TheLongestWaitForTheEngineQueueIsKept) {
    running();
    logLines.clear();
    // When drained, the queued block advances virtual time by 0.25 s, so the wait measured around
    // it is exactly 0.25.
    engineQueue->async([&] { loop.advance(0.25); });  // a start that takes a quarter second
    bridge->waitForEngineQueue();
    EXPECT_DOUBLE_EQ(bridge->longestEngineQueueWait(), 0.25);
    EXPECT_EQ(logLines, std::vector<std::string>{"engine queue wait 0.250 s (longest so far)"});
    engineQueue->async([&] { loop.advance(0.05); });
    // applyRouting(true) also waits on the engine queue. Its 0.05 s wait is shorter, so the record
    // stays and nothing new is logged.
    bridge->applyRouting(true);
    EXPECT_DOUBLE_EQ(bridge->longestEngineQueueWait(), 0.25) << "a shorter wait keeps the record";
    EXPECT_EQ(logLines.size(), 1u);
}

// The process-wide bridge is never destroyed: a quit while its engine queue
// is stuck in a start must end the process at once and cleanly.
TEST(EngineBridgeQuit, AQuitDuringAStartEndsTheProcessCleanly) {
    // The threadsafe style re-runs the test binary for the child, instead of forking this process
    // with its threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing_support::TemporaryFolder folder{"zevro-bridge-quit"};
    // The child points config and preferences at a temporary folder, makes the shared bridge's
    // start hang, then times the quit. It exits 0 only if the quit took at least 0.9 s and under 5
    // s, and 3 otherwise. If it hangs, the 30 s alarm ends it by a signal.
    EXPECT_EXIT(
        {
            ::alarm(30);  // a hang ends the child by a signal, not the test run
            AppModel::setConfigDirectoryOverride(folder.path() / "config");
            AppDefaults::setOverrideStore(
                std::make_shared<platform::UserDefaults>("preferences", folder.path() / "Preferences"));
            EngineBridge& bridge = EngineBridge::shared();
            auto entered = std::make_shared<std::atomic<bool>>(false);
            bridge.fakeStart = [entered] {
                *entered = true;
                // The sleep outlasts the 30 s alarm, so only a quit that returns on its own can
                // end this child with code 0.
                std::this_thread::sleep_for(std::chrono::hours(1));  // a start that never ends
            };
            bridge.performSwitch(false, false);
            while (!entered->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const auto began = std::chrono::steady_clock::now();
            bridge.stopEngineOnTerminate();
            const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            std::error_code ignored;
            std::filesystem::remove_all(folder.path(), ignored);
            std::exit(waited >= 0.9 && waited < 5.0 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zevro
