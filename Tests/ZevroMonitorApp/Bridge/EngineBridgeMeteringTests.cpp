/*
 * Tests the bridge's meter tick against the recording engine. It covers the levels and loudness
 * callbacks, the remote meter frames, the fault-service job on the engine queue, the plug-in error
 * banner and scene loudness. tick() reads the engine and queues its delivery on the main loop, so
 * the display callbacks fire only after loop.runDue(). A delivery is dropped if the capture source
 * changed in between. Loudness is read on every fourth tick. The remote window keeps its peaks
 * until a send is accepted. The meter timer calls tick() every 50 ms of loop time.
 */
#include <cmath>

#include "ZevroMonitorApp/Bridge/BridgeFixture.h"
#include "ZevroMonitorApp/Loudness/LoudnessPlatform.h"
#include "ZevroMonitorApp/Shell/AppDefaults.h"

namespace zevro {
namespace {

using testing_support::BridgeTest;
using testing_support::channels;
using testing_support::output;
using testing_support::source;
using testing_support::studioConfig;

// Short-term and momentary sit 1 and 2 LU above integrated, and the true peak and range are fixed.
// Blocks default to 30, and a reading with 0 blocks is one the scene store does not record.
LoudnessSnapshot measured(float integrated, std::int64_t blocks = 30) {
    LoudnessSnapshot s;
    s.integrated = integrated;
    s.shortTerm = integrated + 1;
    s.momentary = integrated + 2;
    s.truePeakDBTP = -1.5f;
    s.range = 4.0f;
    s.blocks = blocks;
    return s;
}

/// The bridge's tick over the recording engine, with what each callback received.
class MeteringTest : public BridgeTest {
protected:
    // One onLevelsUpdated call, copied as it was received.
    struct LevelsCall {
        std::vector<float> pre;
        OutputLevels out;
        MonitorControllerStats stats;
    };
    std::vector<LevelsCall> levelCalls;
    std::vector<EngineBridge::LoudnessPair> loudnessCalls;
    std::vector<EngineBridge::RemoteMeterFrame> frames;
    // The remote hook's return value. When it is false the send counts as refused, so the window
    // keeps its peaks.
    bool acceptFrames = true;

    void SetUp() override {
        BridgeTest::SetUp();
        AppDefaults::setOverrideStore(preferences);
    }
    void TearDown() override {
        BridgeTest::TearDown();
        AppDefaults::setOverrideStore(nullptr);
    }

    // The callbacks are installed after start(), so only the ticks in the test body are recorded.
    void startStudio(RoutingConfig config = studioConfig("2.0", "2.0", {0, 1})) {
        start(std::move(config));
        bridge->onLevelsUpdated = [this](const std::vector<float>& pre, const OutputLevels& out,
                                         const MonitorControllerStats& stats) { levelCalls.push_back({pre, out, stats}); };
        bridge->onLoudnessUpdated = [this](const EngineBridge::LoudnessPair& pair) { loudnessCalls.push_back(pair); };
        bridge->remoteMetersForTest = [this](const EngineBridge::RemoteMeterFrame& frame) {
            frames.push_back(frame);
            return acceptFrames;
        };
    }

    // Writes one frame under the engine mutex. Each RMS is 0.7 times its peak, so the delivered
    // values can be traced back to the fed peaks. The master RMS is fixed at 0.5.
    void feed(std::vector<float> pre, std::vector<float> peaks, float masterPeak = 0.9f) {
        std::lock_guard guard(engine->mutex);
        engine->captureLevels = std::move(pre);
        engine->outputLevels.perChannelRMS.clear();
        for (const float p : peaks) engine->outputLevels.perChannelRMS.push_back(0.7f * p);
        engine->outputLevels.perChannelPeak = std::move(peaks);
        engine->outputLevels.masterPeak = masterPeak;
        engine->outputLevels.masterRMS = 0.5f;
    }

    /// One tick and its delivery.
    void tickAndDeliver() {
        bridge->tick();
        loop.runDue();
    }
};

TEST_F(MeteringTest, ATickDuringASwitchDoesNothingAtAll) {
    startStudio();
    engine->running = true;
    feed({0.5f}, {0.5f});
    // While switching, a tick delivers no levels and no frames, services no AirPlay and drains no
    // accumulators. It also queues no job. Once switching ends, a single tick delivers everything.
    bridge->setSwitching(true);
    tickAndDeliver();
    EXPECT_TRUE(levelCalls.empty());
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(seams->airPlayServices, 0);
    EXPECT_TRUE(engine->callsStartingWith("captureLevelsAndReset").empty()) << "the accumulators are not drained";
    EXPECT_EQ(engineQueue->drain(), 0u) << "no fault-service job";

    bridge->setSwitching(false);
    tickAndDeliver();
    EXPECT_EQ(levelCalls.size(), 1u);
    EXPECT_EQ(seams->airPlayServices, 1);
}

TEST_F(MeteringTest, ARunningTickDeliversTheLevelsOnALaterTurn) {
    startStudio();
    engine->running = true;
    feed({0.5f, 0.25f}, {1.0f, 0.1f, 0.2f});
    std::vector<std::pair<std::vector<float>, bool>> observed;
    // The observer sees the same pre-levels as onLevelsUpdated, along with the running flag. Its
    // token is used to remove it later.
    const std::string token = bridge->addLevelObserver(
        [&](const std::vector<float>& levels, bool running) { observed.emplace_back(levels, running); });

    bridge->tick();
    EXPECT_TRUE(levelCalls.empty()) << "the display callbacks run in a later turn of the main queue";
    loop.runDue();
    ASSERT_EQ(levelCalls.size(), 1u);
    // The first running tick has dt 0, so the ballistics show the raw peaks.
    EXPECT_EQ(levelCalls[0].pre, (std::vector<float>{0.5f, 0.25f}));
    EXPECT_EQ(levelCalls[0].out.perChannelPeak, (std::vector<float>{1.0f, 0.1f, 0.2f}));
    EXPECT_EQ(levelCalls[0].out.perChannelRMS, (std::vector<float>{0.7f, 0.7f * 0.1f, 0.7f * 0.2f}));
    EXPECT_FLOAT_EQ(levelCalls[0].out.masterPeak, 0.9f);
    EXPECT_FLOAT_EQ(levelCalls[0].out.masterRMS, 0.5f);
    EXPECT_TRUE(levelCalls[0].stats.isRunning);
    ASSERT_EQ(observed.size(), 1u);
    EXPECT_EQ(observed[0].first, levelCalls[0].pre);
    EXPECT_TRUE(observed[0].second);
    // The channel count follows the three output peaks fed above.
    EXPECT_EQ(bridge->lastMeterChannelCount(), 3);

    // A silent tick once the 0.1 s peak window has passed: the display falls
    // back at the release rate, not at once.
    feed({0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
    // 0.15 s is longer than the 0.1 s hold, so the silent input falls to a value strictly between
    // 0 and the held 0.5.
    loop.advance(0.15);
    tickAndDeliver();
    ASSERT_EQ(levelCalls.size(), 2u);
    EXPECT_GT(levelCalls[1].pre[0], 0.0f);
    EXPECT_LT(levelCalls[1].pre[0], 0.5f);

    // Once removed, the observer receives nothing further and stays at two entries.
    bridge->removeLevelObserver(token);
    EXPECT_EQ(bridge->levelObserverCount(), 0u);
    tickAndDeliver();
    EXPECT_EQ(observed.size(), 2u);
}

TEST_F(MeteringTest, OnlyOneFaultServiceJobIsOutstanding) {
    startStudio();
    engine->running = true;
    // Three ticks before a drain queue only one job. That job services latency changes and source
    // output faults once each. After it has run, a tick may queue a new one, and a stopped engine
    // queues none.
    tickAndDeliver();
    tickAndDeliver();
    tickAndDeliver();
    EXPECT_EQ(engineQueue->drain(), 1u);
    EXPECT_EQ(engine->callsStartingWith("servicePluginLatencyChanges").size(), 1u);
    EXPECT_EQ(engine->callsStartingWith("serviceSourceOutputFaults").size(), 1u);
    tickAndDeliver();
    EXPECT_EQ(engineQueue->drain(), 1u) << "a new job once the last one ran";

    engine->running = false;
    tickAndDeliver();
    EXPECT_EQ(engineQueue->drain(), 0u) << "no job while the engine is stopped";
}

TEST_F(MeteringTest, LoudnessComesOnEveryFourthTickAndFollowsTheMeterSwitches) {
    RoutingConfig config = studioConfig("2.0", "2.0", {0, 1});
    // With source LUFS off, the fourth tick delivers an empty source reading next to the
    // monitor's. The same pair is kept as lastLoudnessSnapshot. Four more ticks give the second
    // call. Swapping the two switches then swaps which side is empty.
    config.inputBus.sources[0].lufsOn = false;
    startStudio(config);
    engine->running = true;
    engine->sourceLoudness = measured(-18);
    engine->outputLoudness = measured(-23);
    for (int i = 0; i < 3; ++i) tickAndDeliver();
    EXPECT_TRUE(loudnessCalls.empty());
    tickAndDeliver();
    ASSERT_EQ(loudnessCalls.size(), 1u);
    EXPECT_EQ(loudnessCalls[0].source, LoudnessSnapshot{}) << "source metering is off";
    EXPECT_EQ(loudnessCalls[0].monitor, measured(-23));
    EXPECT_EQ(bridge->lastLoudnessSnapshot(), loudnessCalls[0]);
    for (int i = 0; i < 4; ++i) tickAndDeliver();
    EXPECT_EQ(loudnessCalls.size(), 2u);

    model->routingConfig().inputBus.sources[0].lufsOn = true;
    model->routingConfig().outputBus.monitors[0].lufsOn = false;
    for (int i = 0; i < 4; ++i) tickAndDeliver();
    ASSERT_EQ(loudnessCalls.size(), 3u);
    EXPECT_EQ(loudnessCalls[2].source, measured(-18));
    EXPECT_EQ(loudnessCalls[2].monitor, LoudnessSnapshot{});
}

TEST_F(MeteringTest, AStoppedEngineDeliversEmptyOutputsAndFlooredRemoteMeters) {
    startStudio();
    engine->running = true;
    // One running tick with four output channels sets the remote channel count. The three stopped
    // ticks that follow each add a levels call, which makes four in all.
    feed({0.5f}, {0.5f, 0.5f, 0.5f, 0.5f});
    tickAndDeliver();
    frames.clear();

    engine->running = false;
    feed({0.1f}, {});
    // Stopped ticks deliver empty output lists and a master peak of 0. The remote frames keep four
    // channels at the -120 dB floor, and letter 'A' marks the first source and monitor.
    for (int i = 0; i < 3; ++i) tickAndDeliver();
    ASSERT_EQ(levelCalls.size(), 4u);
    const LevelsCall& stopped = levelCalls.back();
    EXPECT_TRUE(stopped.out.perChannelPeak.empty());
    EXPECT_TRUE(stopped.out.perChannelRMS.empty());
    EXPECT_EQ(stopped.out.masterPeak, 0.0f);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].channelPeaksDB, std::vector<float>(4, -120.0f)) << "the last running tick had four channels";
    EXPECT_EQ(frames[0].inputPeakDB, -120.0f);
    EXPECT_EQ(frames[0].monitorPeakDB, -120.0f);
    EXPECT_EQ(frames[0].inputLetter, 'A');
    EXPECT_EQ(frames[0].monitorLetter, 'A');
    // Tick 4 (the first running one was tick 1) carries the floored loudness.
    EXPECT_FALSE(frames[0].loudness.has_value());
    EXPECT_FALSE(frames[1].loudness.has_value());
    ASSERT_TRUE(frames[2].loudness.has_value());
    EXPECT_EQ(frames[2].loudness->integrated, -120.0f);
    EXPECT_EQ(frames[2].loudness->range, 0.0f);
    ASSERT_EQ(loudnessCalls.size(), 1u);
    // The stopped loudness pair is empty, not the engine's own readings.
    EXPECT_EQ(loudnessCalls[0], EngineBridge::LoudnessPair{});
}

TEST_F(MeteringTest, TheRemoteWindowKeepsPeaksUntilASendIsAccepted) {
    startStudio();
    engine->running = true;
    // With sends refused, the second frame still holds the first tick's larger peaks. Input 0.5
    // reads about -6 dB, master 1.0 reads 0 dB, and the channels hold the maxima 0.5 and 1.0.
    acceptFrames = false;
    feed({0.5f, 0.1f}, {0.25f, 1.0f}, 1.0f);
    tickAndDeliver();
    feed({0.01f, 0.01f}, {0.5f, 0.01f}, 0.01f);
    tickAndDeliver();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_NEAR(frames[1].inputPeakDB, 20 * std::log10(0.5f), 1e-4);
    EXPECT_NEAR(frames[1].monitorPeakDB, 0.0f, 1e-4);
    ASSERT_EQ(frames[1].channelPeaksDB.size(), 2u);
    EXPECT_NEAR(frames[1].channelPeaksDB[0], 20 * std::log10(0.5f), 1e-4);
    EXPECT_NEAR(frames[1].channelPeaksDB[1], 0.0f, 1e-4);

    acceptFrames = true;
    // This send is accepted and empties the window, so the next tick's 0.01 reads -40 dB.
    tickAndDeliver();
    feed({0.01f, 0.01f}, {0.01f, 0.01f}, 0.01f);
    tickAndDeliver();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_NEAR(frames[3].inputPeakDB, -40.0f, 1e-3) << "the accepted send emptied the window";
}

TEST_F(MeteringTest, RemoteLoudnessFollowsTheMeteringTarget) {
    startStudio();
    engine->running = true;
    engine->sourceLoudness = measured(-18);
    LoudnessSnapshot monitor = measured(-23);
    // A true peak set to LoudnessSnapshot::none is sent as -120 dB. With the target on the
    // monitor, the frame carries the output's -23 and -22.
    monitor.truePeakDBTP = LoudnessSnapshot::none;
    engine->outputLoudness = monitor;
    LoudnessPlatform::setMeteringTarget(MeteringTarget::monitor);
    for (int i = 0; i < 4; ++i) tickAndDeliver();
    ASSERT_TRUE(frames.back().loudness.has_value());
    EXPECT_EQ(frames.back().loudness->integrated, -23.0f);
    EXPECT_EQ(frames.back().loudness->shortTerm, -22.0f);
    EXPECT_EQ(frames.back().loudness->truePeak, -120.0f) << "an unmeasured true peak is floored";
}

TEST_F(MeteringTest, ADeliveryThatCrossedASourceSwitchIsDropped) {
    startStudio();
    engine->running = true;
    // The source ID changes between tick and delivery, so that delivery is dropped. The next tick,
    // with the ID unchanged, is delivered.
    bridge->setTestActiveCaptureSourceID(7);
    bridge->tick();
    bridge->setTestActiveCaptureSourceID(8);
    loop.runDue();
    EXPECT_TRUE(levelCalls.empty());
    bridge->tick();
    loop.runDue();
    EXPECT_EQ(levelCalls.size(), 1u);
}

// One banner step: the plug-in error the engine reports, a separate error set on the bridge, the
// total CUT calls expected so far, and the banner text expected.
struct BannerStep {
    std::optional<std::string> pluginError;
    std::optional<std::string> otherError;  // set before the tick
    std::size_t cutCalls;
    std::optional<std::string> status;
};

TEST_F(MeteringTest, ThePluginBannerCutsOncePerMessageAndClearsOnlyItself) {
    startStudio();
    // A new plug-in message cuts once, and repeating it does not cut again. A different message
    // cuts again. Clearing it removes the banner, and the same message after a clear cuts once
    // more. Another component's banner survives the plug-in clear and adds no cut.
    const std::vector<BannerStep> steps = {
        {"boom", std::nullopt, 1, "PLUG-IN \u00b7 boom"},
        {"boom", std::nullopt, 1, "PLUG-IN \u00b7 boom"},
        {"crash", std::nullopt, 2, "PLUG-IN \u00b7 crash"},
        {std::nullopt, std::nullopt, 2, std::nullopt},
        {"boom", std::nullopt, 3, "PLUG-IN \u00b7 boom"},
        {std::nullopt, "OUTPUT OFFLINE \u00b7 x", 3, "OUTPUT OFFLINE \u00b7 x"},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const BannerStep& step = steps[i];
        if (step.otherError) bridge->setLastErrorMessage(step.otherError);
        engine->pluginError = step.pluginError;
        tickAndDeliver();
        EXPECT_EQ(engine->callsStartingWith("setMuted 1").size(), step.cutCalls) << "step " << i;
        EXPECT_EQ(bridge->lastErrorMessage(), step.status) << "step " << i;
    }
    EXPECT_TRUE(engine->callsStartingWith("setMuted 0").empty()) << "a cleared fault never releases CUT";
}

TEST_F(MeteringTest, RemoteDecibelsAndMeterLetters) {
    // Zero, negative, NaN and infinite values read -120, and so does 1e-6, whose 20·log10 is -120.
    // 0.5 reads about -6.02 dB.
    EXPECT_EQ(EngineBridge::remoteMeterDB(0.0f), -120.0f);
    EXPECT_EQ(EngineBridge::remoteMeterDB(-1.0f), -120.0f);
    EXPECT_EQ(EngineBridge::remoteMeterDB(NAN), -120.0f);
    EXPECT_EQ(EngineBridge::remoteMeterDB(INFINITY), -120.0f);
    EXPECT_EQ(EngineBridge::remoteMeterDB(1e-6f), -120.0f);
    EXPECT_NEAR(EngineBridge::remoteMeterDB(0.5f), -6.0206f, 1e-3);

    RoutingConfig config;
    for (int i = 0; i < 18; ++i) {
        config.inputBus.sources.push_back(source("s" + std::to_string(i), "2.0", {0, 1}));
        config.outputBus.monitors.push_back(output("m" + std::to_string(i), "2.0", {0, 1}));
    }
    // Indices 0 and 13 give 'A' and 'N' for both lists. From 14 on, sources get no letter, while
    // monitors go on to 'Q' at 16 and get none at 17. An unselected monitor has no letter.
    const std::vector<std::tuple<int, std::optional<char>, std::optional<char>>> rows = {
        {0, 'A', 'A'}, {13, 'N', 'N'}, {14, std::nullopt, 'O'}, {16, std::nullopt, 'Q'}, {17, std::nullopt, std::nullopt}};
    for (const auto& [index, sourceLetter, monitorLetter] : rows) {
        config.selectedSourceID = "s" + std::to_string(index);
        config.selectedMonitorID = "m" + std::to_string(index);
        EXPECT_EQ(EngineBridge::meterLetterForSelectedSource(config), sourceLetter) << index;
        EXPECT_EQ(EngineBridge::meterLetterForSelectedMonitor(config), monitorLetter) << index;
    }
    config.selectedMonitorID.reset();
    EXPECT_EQ(EngineBridge::meterLetterForSelectedMonitor(config), std::nullopt);
}

TEST_F(MeteringTest, InputMetersShowTheSourcesSoloMuteSelection) {
    startStudio(studioConfig("5.1", "2.0", {0, 1}));
    const std::vector<float> levels{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    // With a 5.1 source, muting C zeroes the third level. A two-entry list is returned unchanged.
    // Soloing L leaves only the first level.
    EXPECT_EQ(bridge->displayPreLevels(levels), levels) << "nothing selected";

    bridge->sourceSelection() = SoloSelection(SoloSelection::Mode::mute, {"C"}, {});
    EXPECT_EQ(bridge->displayPreLevels(levels), (std::vector<float>{0.1f, 0.2f, 0.0f, 0.4f, 0.5f, 0.6f}));
    EXPECT_EQ(bridge->displayPreLevels({0.1f, 0.2f}), (std::vector<float>{0.1f, 0.2f}))
        << "a shorter level list keeps its own channels";

    bridge->sourceSelection() = SoloSelection(SoloSelection::Mode::solo, {"L"}, {});
    EXPECT_EQ(bridge->displayPreLevels(levels), (std::vector<float>{0.1f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}));
}

TEST_F(MeteringTest, SceneLoudnessKeepsTheLargerMeasuredValue) {
    startStudio();
    // Nothing is recorded for a missing name, an empty name or readings with zero blocks. A
    // recorded entry keeps the larger integrated value of the pair, -18 over -20. A later record
    // replaces it, even with -25, when the other side is empty.
    bridge->recordSceneLoudness(std::nullopt, EngineBridge::LoudnessPair{measured(-20), measured(-18)});
    bridge->recordSceneLoudness(std::string(), EngineBridge::LoudnessPair{measured(-20), measured(-18)});
    bridge->recordSceneLoudness("quiet", EngineBridge::LoudnessPair{measured(-20, 0), measured(-18, 0)});
    EXPECT_TRUE(bridge->sceneIntegratedLUFS().empty());

    bridge->recordSceneLoudness("film", EngineBridge::LoudnessPair{measured(-20), measured(-18)});
    EXPECT_EQ(bridge->sceneIntegratedLUFS().at("film"), -18.0f);
    bridge->recordSceneLoudness("film", EngineBridge::LoudnessPair{measured(-25), LoudnessSnapshot{}});
    EXPECT_EQ(bridge->sceneIntegratedLUFS().at("film"), -25.0f) << "the latest measurement replaces the entry";
}

TEST_F(MeteringTest, TheTickRecordsTheCurrentScenesLoudness) {
    startStudio();
    // The fourth tick records the current scene's integrated value from the monitor reading.
    engine->running = true;
    engine->outputLoudness = measured(-16);
    bridge->sceneStore().setCurrentName("mix");
    for (int i = 0; i < 4; ++i) tickAndDeliver();
    EXPECT_EQ(bridge->sceneIntegratedLUFS().at("mix"), -16.0f);
}

TEST_F(MeteringTest, TheTimerTicksEveryFiftyMilliseconds) {
    startStudio();
    engine->running = true;
    // 0.201 s of loop time gives four 50 ms ticks and one loudness reading. After the timer stops,
    // advancing the loop adds no more ticks.
    bridge->startMeterTimer();
    loop.advance(0.201);
    EXPECT_EQ(levelCalls.size(), 4u);
    EXPECT_EQ(loudnessCalls.size(), 1u) << "the first loudness reading comes after 0.2 s";
    bridge->stopMeterTimer();
    loop.advance(0.2);
    EXPECT_EQ(levelCalls.size(), 4u);
}

}  // namespace
}  // namespace zevro
