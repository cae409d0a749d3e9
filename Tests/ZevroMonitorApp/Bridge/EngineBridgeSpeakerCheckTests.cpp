/*
 * Exercises the bridge's speaker check, the signal that steps across an output's speakers, through
 * the fixture's fake engine and virtual run loop. SpeakerCheckTest subscribes to the state-change
 * notification when it starts the bridge, so it keeps every broadcast state in order. It also
 * reads back each generator config the bridge sent to the engine. Tests set engine->running before
 * any call that should reach the engine, because a check started with the engine off only records
 * the engineOff flag. Timing is virtual: loop.advance moves the auto-cycle timer and loop.runDue
 * fires whatever is due.
 */
#include "ZevroMonitorApp/Bridge/BridgeFixture.h"

namespace zevro {
namespace {

using testing_support::BridgeTest;
using testing_support::studioConfig;
using State = EngineBridge::SpeakerCheckState;
using Entry = EngineBridge::SpeakerCheckEntry;

class SpeakerCheckTest : public BridgeTest {
protected:
    // Every state carried by a speaker-check notification, in arrival order; its size shows
    // whether a call broadcast or stayed silent.
    std::vector<State> notified;
    // The observer is registered only through startWith, so a test that calls start directly
    // records no notifications.
    platform::ui::NotificationCenter::Observation observation;

    void startWith(RoutingConfig config) {
        start(std::move(config));
        observation = platform::ui::NotificationCenter::defaultCenter().addObserver(
            std::string(EngineBridge::speakerCheckStateChanged), [this](const platform::ui::Notification& n) {
                // A notification whose payload does not decode to a state is dropped rather than
                // recorded.
                if (const auto state = EngineBridge::speakerCheckState(n)) notified.push_back(*state);
            });
    }

    std::vector<std::int64_t> sentChannels() const {
        // The bridge also touches the engine's config list, so it is read under the engine's own
        // mutex.
        std::lock_guard guard(engine->mutex);
        std::vector<std::int64_t> channels;
        // An inactive config is reported as -1, so a silenced generator shows as -1 at the end;
        // for example, starting on L and then stopping gives {0, -1}.
        for (const auto& c : engine->speakerCheckConfigs) channels.push_back(c.active ? c.channel : -1);
        return channels;
    }
};

TEST_F(SpeakerCheckTest, AFivePointOneOutputWithoutLFECyclesFiveChannels) {
    // The map {0,1,2,-1,4,5} leaves the fourth 5.1 speaker (the LFE) unmapped, so the sequence has
    // five entries and skips channel 3.
    startWith(studioConfig("2.0", "5.1", {0, 1, 2, -1, 4, 5}));
    const auto sequence = bridge->speakerCheckChannelSequence();
    EXPECT_EQ(sequence, (std::vector<Entry>{{0, "L"}, {1, "R"}, {2, "C"}, {4, "Ls"}, {5, "Rs"}}));

    engine->running = true;
    // Starting sends channel 0 at once, and each of the five one-second advances sends the next
    // entry. That makes six configs and six notifications, the last wrapping back to L.
    bridge->startAutoCycle();
    EXPECT_TRUE(bridge->speakerCheck().isAutoCycling);
    EXPECT_EQ(bridge->speakerCheck().currentLabel, "L");
    for (int i = 0; i < 5; ++i) loop.advance(1.0);
    EXPECT_EQ(sentChannels(), (std::vector<std::int64_t>{0, 1, 2, 4, 5, 0})) << "wraps from the last to the first";
    EXPECT_EQ(bridge->speakerCheck().currentChannel, 0);
    EXPECT_EQ(notified.size(), 6u);

    bridge->stopAutoCycle();
    EXPECT_FALSE(bridge->speakerCheckTimerActive());
    EXPECT_EQ(sentChannels().back(), -1);
    // Stopping restores a default-constructed state, not just a cleared running flag.
    EXPECT_EQ(bridge->speakerCheck(), State{});
}

TEST_F(SpeakerCheckTest, WithoutAnOutputTheSequenceIsSevenOneFour) {
    RoutingConfig config = studioConfig("2.0", "2.0", {0, 1});
    // With no selected output the sequence falls back to the full 7.1.4 layout, where channel i
    // carries speaker i's label: 12 entries.
    config.selectedMonitorID.reset();
    startWith(config);
    const auto sequence = bridge->speakerCheckChannelSequence();
    ASSERT_EQ(sequence.size(), 12u);
    const auto layout = SpeakerLayout::layout("7.1.4");
    for (std::size_t i = 0; i < sequence.size(); ++i) {
        EXPECT_EQ(sequence[i].channel, static_cast<std::int64_t>(i));
        EXPECT_EQ(sequence[i].label, layout->speakers[i].label);
    }
}

TEST_F(SpeakerCheckTest, AStartWithTheEngineOffIsClearedByTheNextRunningTick) {
    startWith(studioConfig("2.0", "2.0", {0, 1}));
    bridge->startSpeakerCheck(1);
    // With the engine off the start is refused at the bridge and only recorded as engineOff, with
    // one notification.
    EXPECT_TRUE(bridge->speakerCheck().engineOff);
    EXPECT_FALSE(bridge->speakerCheck().isRunning);
    EXPECT_TRUE(sentChannels().empty()) << "nothing reaches the engine";

    engine->running = true;
    // After tick and runDue, engineOff is gone, which costs one more notification and still sends
    // nothing to the engine.
    bridge->tick();
    loop.runDue();
    EXPECT_FALSE(bridge->speakerCheck().engineOff);
    EXPECT_FALSE(bridge->speakerCheck().isRunning) << "the check does not resume by itself";
    EXPECT_TRUE(sentChannels().empty());
    EXPECT_EQ(notified.size(), 2u);
}

TEST_F(SpeakerCheckTest, TheEngineStoppingMidCycleSilencesTheGenerator) {
    startWith(studioConfig("2.0", "2.0", {0, 1}));
    engine->running = true;
    bridge->startAutoCycle();
    ASSERT_TRUE(bridge->speakerCheckTimerActive());
    // Dropping the running flag and ticking is how an engine stop is seen. The bridge cancels the
    // timer and sends one inactive config after the initial channel 0.
    engine->running = false;
    bridge->tick();
    EXPECT_FALSE(bridge->speakerCheckTimerActive());
    EXPECT_EQ(sentChannels(), (std::vector<std::int64_t>{0, -1}));
    EXPECT_TRUE(bridge->speakerCheck().engineOff);
    EXPECT_FALSE(bridge->speakerCheck().isAutoCycling);
    // Three virtual seconds would be three steps of a live cycle, so a config count still at two
    // shows the timer is really gone.
    loop.advance(3.0);
    EXPECT_EQ(sentChannels().size(), 2u);
}

TEST_F(SpeakerCheckTest, TheSignalLevelAndStepFromTheWindow) {
    startWith(studioConfig("2.0", "2.0", {0, 1}));
    // A kind change while idle sends nothing to the engine but still notifies once. Setting the
    // same kind again is a no-op with no notification.
    bridge->setSpeakerCheckKind(SpeakerCheckGenerator::Kind::tone);
    EXPECT_TRUE(sentChannels().empty()) << "idle: only a notification";
    EXPECT_EQ(notified.size(), 1u);
    bridge->setSpeakerCheckKind(SpeakerCheckGenerator::Kind::tone);
    EXPECT_EQ(notified.size(), 1u) << "unchanged";

    engine->running = true;
    bridge->startAutoCycle();
    // While cycling, a kind change re-sends the current channel, so channel 0 appears twice; the
    // tone frequency stays at 1000 Hz even for a pink signal.
    bridge->setSpeakerCheckKind(SpeakerCheckGenerator::Kind::pink);
    EXPECT_EQ(sentChannels(), (std::vector<std::int64_t>{0, 0}));
    EXPECT_EQ(bridge->lastSpeakerCheckConfig().kind, SpeakerCheckGenerator::Kind::pink);
    EXPECT_EQ(bridge->lastSpeakerCheckConfig().toneHz, 1000.0f);

    // Levels are clamped to -40 through -6 dB, in both the state and the config sent to the
    // engine: -50 becomes -40 and 0 becomes -6.
    bridge->setSpeakerCheckLevelDB(-50.0f);
    EXPECT_EQ(bridge->speakerCheck().levelDB, -40.0f);
    EXPECT_EQ(bridge->lastSpeakerCheckConfig().levelDB, -40.0f);
    bridge->setSpeakerCheckLevelDB(0.0f);
    EXPECT_EQ(bridge->speakerCheck().levelDB, -6.0f);

    // Each pair is an asked and an expected step. Steps snap to 0.5, 1 or 2 seconds: the midpoints
    // 0.75 and 1.5 go to the lower value, while 1.6 goes up to 2 and 0.1 up to 0.5. The running
    // timer's interval follows the snapped value.
    const std::vector<std::pair<double, double>> steps = {{2.0, 2.0}, {0.75, 0.5}, {1.5, 1.0}, {1.6, 2.0}, {0.1, 0.5}};
    for (const auto& [asked, snapped] : steps) {
        bridge->setSpeakerCheckStepSeconds(asked);
        EXPECT_EQ(bridge->speakerCheck().stepSeconds, snapped) << asked;
        EXPECT_EQ(bridge->speakerCheckTimerInterval(), snapped) << asked;
    }
}

TEST_F(SpeakerCheckTest, APickedChannelPlaysAloneAndARoomCheckBlocksStarts) {
    startWith(studioConfig("2.0", "2.0", {0, 1}));
    engine->running = true;
    bridge->startAutoCycle();
    // Picking a channel ends the auto-cycle and plays that one channel alone.
    bridge->startSpeakerCheck(1);
    EXPECT_FALSE(bridge->speakerCheckTimerActive());
    EXPECT_EQ(bridge->speakerCheck().currentLabel, "R");
    EXPECT_FALSE(bridge->speakerCheck().isAutoCycling);
    // Channel 9 is outside the 2.0 layout, so the check still runs on it but has no label.
    bridge->startSpeakerCheck(9);
    EXPECT_EQ(bridge->speakerCheck().currentChannel, 9);
    EXPECT_EQ(bridge->speakerCheck().currentLabel, std::nullopt) << "no speaker on channel 9";

    const std::size_t before = notified.size();
    // A pending room check, and separately an engine still draining one, turns both start calls
    // into silent no-ops: no notification, and the channel stays at 9.
    seams->roomCheckPending = true;
    bridge->startSpeakerCheck(0);
    bridge->startAutoCycle();
    EXPECT_EQ(notified.size(), before);
    seams->roomCheckPending = false;
    engine->roomCheckDraining = true;
    bridge->startSpeakerCheck(0);
    EXPECT_EQ(notified.size(), before);
    EXPECT_EQ(bridge->speakerCheck().currentChannel, 9);

    // An output device change stops the check and sends an inactive config.
    bridge->handleOutputDeviceChangedForSpeakerCheck();
    EXPECT_FALSE(bridge->speakerCheck().isRunning);
    EXPECT_EQ(sentChannels().back(), -1);
}

}  // namespace
}  // namespace zevro
