/*
 * Checks how the controller starts and stops on simulated hardware. It covers the prefill
 * watermark arithmetic, start and stop when already started or stopped, muting an unsafe sink, and
 * pending engine rebuilds. A table of failing starts checks that each one leaves nothing installed
 * or running. Other tests cover satellite lanes with their skips and routes, and talkback failures
 * that leave the main engine running. Configuration changes are forwarded only while the
 * controller runs. Each test builds its own ControllerRig, and log output is checked through a
 * scoped log capture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ControllerTestSupport.h"
#include "../Hosting/RackTestSupport.h"
#include "Platform/AudioUnits/ProbeAudioUnit.h"
#include "Platform/Foundation/SystemLog.h"
#include "Support/SimulatedHardware.h"

using namespace zevro;
using namespace zevro::testing_support;

namespace {

// Returns the message of a MonitorControllerError thrown by start, or an empty string when start
// succeeds; other exception types are not caught.
std::string startError(MonitorController& controller, const MonitorController::StartOptions& options) {
    try {
        controller.start(options);
    } catch (const MonitorControllerError& error) {
        return error.what();
    }
    return "";
}

// Counts the captured log lines that contain the given text anywhere, so tests can require a
// message exactly once.
std::size_t linesContaining(const std::vector<std::string>& lines, const std::string& part) {
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

}  // namespace

// The cases fit channels × rate / 10, capped by the ring capacity: 2 × 48000 / 10 = 9600. Channel
// counts below 1 act as 1 and rates of zero or less act as 48000, so {0, -1} gives 4800. Both 64
// at 96000, which would be 614400, and the 1e9 rate are capped at 524288.
TEST(MonitorControllerStart, PrefillWatermark) {
    struct Case {
        std::int64_t channels;
        double rate;
        std::int64_t expected;
    } cases[] = {{2, 48000, 9600},  {64, 48000, 307200}, {64, 96000, 524288}, {1, 0, 4800},
                 {0, -1, 4800},     {2, 0, 9600},        {1, 44100, 4410},    {64, 1e9, 524288}};
    for (const auto& c : cases) {
        EXPECT_EQ(MonitorController::prefillWatermark(c.channels, c.rate, MonitorController::ringSampleCapacity), c.expected)
            << c.channels << " @ " << c.rate;
    }
    // With a 16-sample capacity the cap would fall below 8 channels, so the floor of one sample
    // per channel gives 8.
    EXPECT_EQ(MonitorController::prefillWatermark(8, 48000, 16), 8);  // never below one sample per channel
}

TEST(MonitorControllerStart, StartsStopsAndRefusesASecondStart) {
    ControllerRig rig;
    auto& c = *rig.controller;
    EXPECT_FALSE(c.isRunning());
    EXPECT_FALSE(c.activeSourceID());
    // Stopping an idle controller does nothing and does not throw.
    c.stop();  // stopped: nothing happens
    // The manual clock is read before the start, so the prefill wait can be measured.
    const double before = platform::Clock::now();
    c.start(ControllerRig::stereo());
    // Nothing fills the ring on the manual clock: the wait ends at its deadline.
    EXPECT_GE(platform::Clock::now() - before, MonitorController::prefillDeadlineSeconds);
    EXPECT_TRUE(c.isRunning());
    EXPECT_EQ(c.activeSourceID(), kLoopback16In);
    EXPECT_EQ(c.activeSinkID(), kStereoLoopback);
    EXPECT_TRUE(c.renderEngine().isPullArmedFlag());
    EXPECT_TRUE(c.captureEngine().isTapInstalled());
    // The tap is negotiated at the source's 16 channels.
    EXPECT_EQ(c.captureEngine().lastNegotiation().tapChannels, 16);

    // A second start throws and leaves the running engine in place.
    EXPECT_EQ(startError(c, ControllerRig::stereo()), "MonitorController: already running");
    EXPECT_TRUE(c.isRunning());
    c.stop();
    // A second stop is harmless.
    c.stop();
    EXPECT_FALSE(c.isRunning());
    EXPECT_FALSE(c.activeSinkID());
    EXPECT_FALSE(c.renderEngine().isInstalled());
    EXPECT_FALSE(c.captureEngine().isInstalled());
    // A stopped controller can start again at once.
    c.start(ControllerRig::stereo());  // at once again
    EXPECT_TRUE(c.isRunning());
}

TEST(MonitorControllerStart, AnUnsafeSinkStartsWithCutOn) {
    ControllerRig rig;
    // The speaker sink starts with cut on, so the gain on channel 0 is zero.
    rig.controller->start(ControllerRig::speakers());
    EXPECT_TRUE(rig.controller->stats().muted);
    EXPECT_EQ(rig.controller->stats().effectiveGainChannel0, 0.0f);
    rig.controller->stop();
    // Cut is turned off by hand while stopped, so the stereo start that follows is not muted.
    rig.controller->setMuted(false);
    rig.controller->start(ControllerRig::stereo());
    EXPECT_FALSE(rig.controller->stats().muted);
}

TEST(MonitorControllerStart, RebuildRequestsKeepTheFirstReasonAndAreConsumedOnce) {
    ControllerRig rig;
    auto& c = *rig.controller;
    // Only the first reason is kept when requests pile up before a start.
    c.requestEngineRebuild("device list changed");
    c.requestEngineRebuild("rate changed");
    EXPECT_TRUE(c.engineRebuildPending());
    platform::ScopedSystemLogCapture log;
    // Refusing non-whitelisted sinks makes the render side fail after the rebuild has already run.
    auto refused = ControllerRig::speakers();
    refused.allowNonWhitelistedSink = false;  // the render side refuses: the start fails after the rebuild
    EXPECT_EQ(startError(c, refused),
              "MonitorController: start failed \u2014 RenderEngine: sink 'Studio Speaker Interface' is not in the "
              "silent-sink whitelist");
    EXPECT_FALSE(c.isRunning());
    // The failed start still consumed the request: one rebuild, both engines at generation 1, and
    // one log line giving the first reason.
    EXPECT_FALSE(c.engineRebuildPending());
    EXPECT_EQ(c.engineRebuilds(), 1u);
    EXPECT_EQ(c.lastEngineRebuildReason(), "device list changed");
    EXPECT_EQ(c.captureEngine().engineGeneration(), 1u);
    EXPECT_EQ(c.renderEngine().engineGeneration(), 1u);
    EXPECT_EQ(linesContaining(log.lines(), "[MonitorController] 0226 fresh AVAudioEngines before start (device list "
                                           "changed) render=true capture=true"),
              1u);
    // With nothing pending, a good start makes no rebuild and leaves the generations unchanged.
    c.start(ControllerRig::stereo());
    EXPECT_EQ(c.engineRebuilds(), 1u);  // nothing pending: nothing rebuilt
    EXPECT_EQ(c.captureEngine().engineGeneration(), 1u);
}

// Each failing start runs on a fresh rig with a headphone satellite, so the test can check that
// satellites and lanes are rolled back too.
TEST(MonitorControllerStart, FailureTable) {
    struct Case {
        std::string name;
        std::function<void(ControllerRig&, MonitorController::StartOptions&)> arrange;
        std::string error;
    };
    const std::vector<Case> cases{
        {"device gone before the clock settings",
         [](ControllerRig&, MonitorController::StartOptions& o) { o.sourceID = 999; },
         "MonitorController: start failed \u2014 AudioSystem not found: Input or output disappeared before applying "
         "audio settings"},
        {"render side refuses",
         [](ControllerRig& r, MonitorController::StartOptions&) {
             platform::AudioEngineFaults f;
             // The render side's output bind returns -50, and that status appears in the error.
             f.outputBindStatus = -50;
             r.controller->renderEngine().avEngine()->setFaults(f);
         },
         "MonitorController: start failed \u2014 RenderEngine: bind failed OSStatus=-50 at node=AudioOutputNode dev=40"},
        {"capture side refuses",
         [](ControllerRig& r, MonitorController::StartOptions&) {
             platform::AudioEngineFaults f;
             f.inputBindStatus = -50;
             r.controller->captureEngine().avEngine()->setFaults(f);
         },
         "MonitorController: start failed \u2014 CaptureEngine: bind failed OSStatus=-50 at node=AudioInputNode dev=41"},
        {"primary main rack fails",
         [](ControllerRig& r, MonitorController::StartOptions&) {
             const platform::ProbeComponent gone(probeSpec("mcs1"));  // unregistered when the start prepares
             const OutputAudioUnitTarget main{"main", "owner", {0, 1}, {insertFor(gone, "x")}};
             // A zero rate only stages the plan, so the unit is first needed at start, after the
             // probe has been unregistered.
             r.controller->configureMainAudioUnits({main}, std::string("main"), 0, 0, false);
         },
         "MonitorController: start failed \u2014 Audio Unit unavailable: Probe mcs1"},
    };
    for (const auto& c : cases) {
        ControllerRig rig;
        auto options = ControllerRig::stereo();
        options.satellites = {{kHeadphones, "Headphone Interface", {0, 1}}};
        c.arrange(rig, options);
        EXPECT_EQ(startError(*rig.controller, options), c.error) << c.name;
        EXPECT_FALSE(rig.controller->isRunning()) << c.name;
        EXPECT_FALSE(rig.controller->renderEngine().isInstalled()) << c.name;
        EXPECT_FALSE(rig.controller->captureEngine().isInstalled()) << c.name;
        // After any failure, no satellite status, tap lane or satellite device is left running.
        EXPECT_TRUE(rig.controller->satelliteStatus().empty()) << c.name;
        EXPECT_TRUE(rig.controller->captureEngine().satelliteLanes().empty()) << c.name;
        EXPECT_FALSE(rig.io().isRunning(kHeadphones)) << c.name;
        const auto stats = rig.controller->stats();
        // The stats still report 64 channels and the source name after the failed start.
        EXPECT_EQ(stats.negotiatedChannels, 64) << c.name;
        EXPECT_EQ(stats.sourceName, "FENTO 16") << c.name;
    }
}

TEST(MonitorControllerStart, LanesSkipsAndRoutes) {
    ControllerRig rig;
    auto options = ControllerRig::stereo();
    // The output device itself, kStereoLoopback, is skipped without an entry or a skip message,
    // leaving two statuses.
    options.satellites = {
        {kStereoLoopback, "FENTO 2", {0, 1}},              // the output itself: no lane, no entry
        {kHeadphones, "Headphone Interface", {2, 3}},
        {kSpeakers, "Studio Speaker Interface", {4}},
    };
    rig.controller->start(options);
    auto statuses = rig.controller->satelliteStatus();
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0].deviceName, "Headphone Interface");
    EXPECT_EQ(statuses[0].channels, 2);
    EXPECT_EQ(statuses[0].route, (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(statuses[1].deviceID, kSpeakers);
    // The speaker lane's route is 12 entries long although only channel 4 was given.
    EXPECT_EQ(statuses[1].route.size(), 12u);
    EXPECT_TRUE(rig.controller->satelliteSkips().empty());
    // New routes apply by device id, and the unknown id 999 is ignored.
    rig.controller->setSatelliteRoutes({{kHeadphones, {5}}, {999, {1}}});
    statuses = rig.controller->satelliteStatus();
    // A short route is padded with -1 up to the lane's width, so {5} on the two-channel headphones
    // becomes {5, -1}.
    EXPECT_EQ(statuses[0].route, (std::vector<std::int64_t>{5, -1}));
    EXPECT_EQ(statuses[1].route[0], 4);
    rig.controller->stop();
    EXPECT_TRUE(rig.controller->satelliteStatus().empty());
    EXPECT_FALSE(rig.io().isRunning(kHeadphones));
}

TEST(MonitorControllerStart, ALaneThatCannotFollowIsSkipped) {
    ControllerRig rig;
    // The headphones keep 44100 Hz whatever is written to them, so they cannot follow the 48000 Hz
    // output.
    rig.hardware->setFault(kHeadphones, {hal::selector::kNominalSampleRate, hal::scope::kGlobal, hal::kElementMain},
                           hal::PropertyFault::writing({hal::WriteBehaviour::keepingOldValue()}));
    rig.hardware->setPropertyValue(kHeadphones, {hal::selector::kNominalSampleRate, hal::scope::kGlobal, hal::kElementMain},
                                   bytesOf(44100.0));
    auto options = ControllerRig::stereo();
    options.satellites = {{kHeadphones, "Headphone Interface", {0, 1}}};
    rig.controller->start(options);
    // A lane that cannot follow is skipped with a message and does not stop the start.
    EXPECT_TRUE(rig.controller->isRunning());
    EXPECT_TRUE(rig.controller->satelliteStatus().empty());
    EXPECT_EQ(rig.controller->satelliteSkips(),
              (std::vector<std::string>{"Headphone Interface: sample rate 44100 Hz cannot follow 48000 Hz"}));
}

TEST(MonitorControllerStart, TalkbackFailureLeavesTheEngineRunning) {
    ControllerRig rig;
    auto options = ControllerRig::stereo();
    options.talkbackInput = MonitorController::TalkbackInput{kMicrophone, "Microphone"};
    // Channel 3 does not exist on a one-channel microphone, so the talkback engine fails with
    // invalidFormat.
    options.talkbackChannel = 3;  // the microphone has one channel
    platform::ScopedSystemLogCapture log;
    rig.controller->start(options);
    // The main engine runs without talkback; the stats keep the device name but report it
    // unavailable.
    EXPECT_TRUE(rig.controller->isRunning());
    EXPECT_FALSE(rig.controller->stats().talkbackAvailable);
    EXPECT_EQ(rig.controller->stats().talkbackDeviceName, "Microphone");
    EXPECT_FALSE(rig.controller->talkbackEngine());
    EXPECT_FALSE(rig.controller->talkbackRing());
    EXPECT_EQ(linesContaining(log.lines(), "[MonitorController] talkback engine start failed for 'Microphone' (id=52): "
                                           "invalidFormat \u2014 main engine unaffected"),
              1u);
    rig.controller->stop();
    options.talkbackChannel = 0;
    rig.controller->start(options);
    EXPECT_TRUE(rig.controller->stats().talkbackAvailable);
    ASSERT_TRUE(rig.controller->talkbackEngine());
    // The render engine reads the same talkback ring that the controller holds.
    EXPECT_EQ(rig.controller->renderEngine().talkbackRing(), rig.controller->talkbackRing());
    rig.controller->stop();
    EXPECT_FALSE(rig.controller->stats().talkbackAvailable);
    // Stopping uninstalls the talkback engine but keeps the object.
    EXPECT_FALSE(rig.controller->talkbackEngine()->isInstalled());
}

TEST(MonitorControllerStart, ConfigurationChangesAreForwardedOnlyWhileRunning) {
    ControllerRig rig;
    std::vector<std::string> reasons;
    // Records each forwarded reason.
    rig.controller->onEngineConfigurationChange = [&](const std::string& reason) { reasons.push_back(reason); };
    rig.controller->start(ControllerRig::stereo());
    rig.hardware->setPropertyValue(kLoopback16In, {hal::selector::kNominalSampleRate, hal::scope::kGlobal, hal::kElementMain},
                                   bytesOf(44100.0));
    // Draining the main queue delivers the change that the rate write on the capture device
    // caused, forwarded with the reason "capture".
    platform::MainQueue::shared().drain();
    EXPECT_NE(std::find(reasons.begin(), reasons.end(), "capture"), reasons.end());
    const auto counted = rig.controller->engineConfigurationChanges();
    EXPECT_GE(counted, 1u);
    rig.controller->stop();
    reasons.clear();
    // After stop, the same kind of rate change forwards no reason.
    rig.hardware->setPropertyValue(kLoopback16In, {hal::selector::kNominalSampleRate, hal::scope::kGlobal, hal::kElementMain},
                                   bytesOf(48000.0));
    platform::MainQueue::shared().drain();
    EXPECT_TRUE(reasons.empty());
}
