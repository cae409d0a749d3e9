/*
 * Tests for solo and mute in the bridge. Speaker controls are set per domain (sources or outputs)
 * and become input mutes in the engine, or room flags for output channels. For each domain the
 * bridge keeps a SoloSelection with a mode, speaker names and speaker groups.
 * speakerControlContext maps speaker indices to channels, using −1 for unmapped speakers and
 * adding the offset of a multi-output interface. Per-channel user flags live in 64-slot arrays in
 * channelFlags. A routing pass applies everything, and the tests check its result through the
 * engine channels, setRouteCallCount and the drained queue.
 */
#include <gtest/gtest.h>

#include "Platform/UI/NotificationCenter.h"
#include "ZevroMonitorApp/Bridge/BridgeFixture.h"

namespace zevro {
namespace {

using testing_support::BridgeTest;
using testing_support::channels;
using testing_support::output;
using testing_support::studioConfig;

using Mode = SoloSelection::Mode;

class SoloMuteTest : public BridgeTest {
protected:
    // Counts the soloSelectionDidChange notices posted by this bridge.
    int notices = 0;
    // A member, so the subscription lasts until the end of the test.
    platform::ui::NotificationCenter::Observation observation;

    void startWith(RoutingConfig config) {
        start(std::move(config));
        // Refreshes the model's device descriptors from the live enumeration before any test
        // checks channel mapping.
        model->refreshDescriptors(SystemAudioAccess::live()->enumerate());
        // The subscription starts after start(), so notices from start-up are not counted.
        observation = platform::ui::NotificationCenter::defaultCenter().addObserver(
            std::string(EngineBridge::soloSelectionDidChange), [this](const platform::ui::Notification& n) {
                if (std::any_cast<EngineBridge*>(n.object) == bridge.get()) ++notices;
            });
    }

    std::vector<bool> inputMutes() const {
        // Copies engine->inputMutes while holding the engine's mutex, because the engine's state
        // is read under that lock.
        std::lock_guard guard(engine->mutex);
        return engine->inputMutes;
    }
    /// The input channels muted, in order.
    std::vector<std::int64_t> mutedInputs() const {
        std::vector<std::int64_t> muted;
        const auto mutes = inputMutes();
        for (std::size_t c = 0; c < mutes.size(); ++c) {
            if (mutes[c]) muted.push_back(static_cast<std::int64_t>(c));
        }
        return muted;
    }
    // Turns a 64-slot flag array into the indices that are set. For example, only slot 17 set
    // gives {17}.
    std::vector<std::int64_t> flagged(const std::array<bool, 64>& flags) const {
        std::vector<std::int64_t> set;
        for (std::size_t c = 0; c < flags.size(); ++c) {
            if (flags[c]) set.push_back(static_cast<std::int64_t>(c));
        }
        return set;
    }
};

// Soloing L of a 5.1 source mutes the five other input channels; clearing it unmutes them.
TEST_F(SoloMuteTest, ASourceSoloMutesTheOtherInputChannels) {
    startWith(studioConfig("5.1", "5.1", channels(0, 6)));
    bridge->setSoloDomain(SoloDomain::sources);
    // With 5.1 on channels 0–5, soloing speaker 0 mutes input channels 1–5.
    bridge->setSpeakerControls({0}, Mode::solo, true);
    EXPECT_EQ(mutedInputs(), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(bridge->speakerControlState(0, Mode::solo));
    // The bridge waits for the routing pass of a click, so one call has already happened when the
    // call returns.
    EXPECT_EQ(bridge->setRouteCallCount(), 1) << "the pass ran before the call returned";
    EXPECT_EQ(notices, 1);
    bridge->setSpeakerControls({0}, Mode::solo, false);
    EXPECT_TRUE(mutedInputs().empty());
    // A mute click switches the domain's mode to mute, which replaces the earlier solo.
    bridge->setSpeakerControls({1, 2}, Mode::mute, true);
    EXPECT_EQ(mutedInputs(), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(bridge->sourceSelection().mode, Mode::mute);
}

// A speaker on a channel beyond the interface is unmapped: never muted, never soloed.
TEST_F(SoloMuteTest, AnUnmappedSourceSpeakerIsNeverMutedNorSoloed) {
    RoutingConfig config = studioConfig("5.1", "5.1", channels(0, 6));
    // Channel 20 lies beyond the interface, so the sixth speaker gets −1 in the context.
    config.inputBus.sources[0].channelMap = {0, 1, 2, 3, 4, 20};
    startWith(config);
    const auto context = bridge->speakerControlContext(SoloDomain::sources);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->channels, (std::vector<std::int64_t>{0, 1, 2, 3, 4, -1}));
    // A solo of an unmapped speaker stores no speaker name and reads back as off.
    bridge->setSpeakerControls({5}, Mode::solo, true, SoloDomain::sources);
    EXPECT_TRUE(bridge->sourceSelection().soloSpeakers.empty());
    EXPECT_FALSE(bridge->speakerControlState(5, Mode::solo, SoloDomain::sources));
    bridge->setSpeakerControls({0}, Mode::solo, true, SoloDomain::sources);
    // Soloing L mutes the other mapped inputs, 1–4, but never channel 20.
    EXPECT_EQ(mutedInputs(), (std::vector<std::int64_t>{1, 2, 3, 4})) << "channel 20 plays on";
}

// An output on the second interface of a multi-output binding is shifted by its offset.
TEST_F(SoloMuteTest, OutputChannelsAreShiftedByTheirInterfacesOffset) {
    RoutingConfig config = studioConfig("2.0", "2.0", {0, 1});
    config.outputBus.monitors[0].deviceUID = "Other-UID";
    // The two interfaces have 16 channels each, and the output's device is the second one. Its
    // offset is 16, so map {0, 1} becomes {16, 17}.
    config.outputBus.multiOutput = MultiOutputSpec{{"Interface-UID", "Other-UID"}, "Both", {16, 16}, false};
    startWith(config);
    const auto context = bridge->speakerControlContext(SoloDomain::outputs);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->channels, (std::vector<std::int64_t>{16, 17}));
    bridge->setSpeakerControls({1}, Mode::mute, true, SoloDomain::outputs);
    EXPECT_EQ(flagged(bridge->channelFlags().roomMutes), std::vector<std::int64_t>{17});

    // With map {15, 16}, 15 + 16 gives 31. Channel 16 lies beyond the 16-channel interface and
    // becomes −1.
    model->routingConfig().outputBus.monitors[0].channelMap = {15, 16};
    EXPECT_EQ(bridge->speakerControlContext(SoloDomain::outputs)->channels, (std::vector<std::int64_t>{31, -1}))
        << "a channel beyond the interface is unmapped";
}

// Switching off a speaker soloed through its group keeps the others of the group soloed by name.
TEST_F(SoloMuteTest, SwitchingOffAGroupMemberDissolvesTheGroup) {
    startWith(studioConfig("5.1", "5.1", channels(0, 6)));
    bridge->setSoloDomain(SoloDomain::outputs);
    // A group is set directly, and applySoloSelection(false) applies it without publishing, so no
    // routing call is counted.
    bridge->outputSelection().soloGroups = {SpeakerGroup::front};
    bridge->applySoloSelection(false);
    const auto front = bridge->speakerGroupIndices({SpeakerGroup::front});
    EXPECT_EQ(front, (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(flagged(bridge->channelFlags().roomSolos), (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(bridge->setRouteCallCount(), 0) << "no publication asked for";

    const auto l = EngineBridge::channelIndex("L", *SpeakerLayout::layout("5.1"));
    ASSERT_TRUE(l);
    bridge->setSpeakerControls({*l}, Mode::solo, false);
    EXPECT_TRUE(bridge->outputSelection().soloGroups.empty());
    // The group is replaced by the names of its two remaining members, C and R, which stay soloed.
    EXPECT_EQ(bridge->outputSelection().soloSpeakers.size(), 2u);
    EXPECT_FALSE(bridge->outputSelection().soloSpeakers.contains("L"));
    EXPECT_EQ(flagged(bridge->channelFlags().roomSolos).size(), 2u);
    EXPECT_FALSE(bridge->channelFlags().roomSolos[static_cast<std::size_t>(*l)]);
    EXPECT_FALSE(channel(static_cast<std::size_t>(*l)).soloed) << "the routing pass follows";
    EXPECT_TRUE(channel(1).soloed);
    EXPECT_TRUE(channel(2).soloed);
}

TEST_F(SoloMuteTest, SwitchingASpeakerOffClearsItsChannelMuteToo) {
    startWith(studioConfig("2.0", "2.0", {4, 5}));
    // Runs a routing pass and waits for it, so channels 4 and 5 are routed before the mute is set.
    bridge->applyRouting(true);
    bridge->setOutputMuted(4, true);
    EXPECT_TRUE(channel(4).muted);
    // No speaker name was muted, yet speaker 0 reads as muted through the user flag of channel 4,
    // its mapped channel.
    EXPECT_TRUE(bridge->speakerControlState(0, Mode::mute, SoloDomain::outputs)) << "seen through the channel flag";
    bridge->setSpeakerControls({0}, Mode::mute, false, SoloDomain::outputs);
    EXPECT_FALSE(bridge->channelFlags().userMutes[4]);
    EXPECT_FALSE(channel(4).muted);
}

TEST_F(SoloMuteTest, StatesOfSpeakerLists) {
    startWith(studioConfig("2.0", "2.0", {0, 1}));
    // An empty list is never reported as on.
    EXPECT_FALSE(bridge->speakerControlsState({}, Mode::solo));
    bridge->setSpeakerControls({0, 1}, Mode::solo, true);
    EXPECT_TRUE(bridge->speakerControlsState({0, 1}, Mode::solo));
    // A list is on only when every index names a speaker that is on, so index 2 of a 2.0 layout
    // makes it false.
    EXPECT_FALSE(bridge->speakerControlsState({0, 1, 2}, Mode::solo)) << "index 2 names no speaker";
    EXPECT_FALSE(bridge->speakerControlState(-1, Mode::solo));
}

// A bed speaker at 40° is in no group.
TEST_F(SoloMuteTest, ABedSpeakerBetweenFrontAndSideBelongsToNoGroup) {
    // W sits at 40°, between L at −30° and S at 90°, and falls into no group. The indices found
    // are 0 for front, 2 for side and 3 for LFE.
    SpeakerLayout wide{"wide test", {Speaker{"L", "L", SpeakerLayer::bed, -30}, Speaker{"W", "W", SpeakerLayer::bed, 40},
                                     Speaker{"S", "S", SpeakerLayer::bed, 90}, Speaker{"LFE", "LFE", SpeakerLayer::lfe, 0}}};
    // Registers the layout for studioConfig. Only EXPECT checks come before the removal, so the
    // removal runs even when a check fails.
    SpeakerLayout::setTestOnlyLayout(wide);
    startWith(studioConfig("wide test", "2.0", {0, 1}));
    EXPECT_EQ(bridge->speakerGroupIndices({SpeakerGroup::front, SpeakerGroup::side, SpeakerGroup::rear,
                                           SpeakerGroup::top, SpeakerGroup::lfe}),
              (std::vector<std::int64_t>{0, 2, 3}));
    // Muting the front and side groups mutes inputs 0 and 2. W, on input 1, plays on.
    bridge->sourceSelection().muteGroups = {SpeakerGroup::front, SpeakerGroup::side};
    bridge->applySoloSelection(false);
    EXPECT_EQ(mutedInputs(), (std::vector<std::int64_t>{0, 2}));
    EXPECT_EQ(EngineBridge::channelIndex("LFE", wide), 3);
    SpeakerLayout::removeTestOnlyLayout("wide test");
}

TEST_F(SoloMuteTest, ChannelIndexMatchesLabelsThenIds) {
    // The first field is the id and the second the label. "A" is speaker 0's label and also
    // speaker 1's id.
    SpeakerLayout layout{"ids", {Speaker{"spk-a", "A", SpeakerLayer::bed, 0}, Speaker{"A", "B", SpeakerLayer::bed, 0}}};
    // Labels are searched across all speakers before ids, so "A" finds speaker 0 rather than
    // speaker 1.
    EXPECT_EQ(EngineBridge::channelIndex("A", layout), 0) << "the label of the first speaker";
    EXPECT_EQ(EngineBridge::channelIndex("spk-a", layout), 0);
    EXPECT_EQ(EngineBridge::channelIndex("B", layout), 1);
    EXPECT_EQ(EngineBridge::channelIndex("LFE", *SpeakerLayout::layout("5.1")), 3);
    EXPECT_EQ(EngineBridge::channelIndex("Z", layout), std::nullopt);
}

// Un-muting never opens a channel the routing pass keeps silent.
TEST_F(SoloMuteTest, UnmutingASilentChannelKeepsItMuted) {
    startWith(studioConfig("2.0", "2.0", {4, 5}));
    bridge->applyRouting(true);
    // Channel 10 must be outside the routed mask for the un-mute below to test this case.
    ASSERT_FALSE(bridge->currentRoutedMask()[10]);
    bridge->setOutputMuted(10, false);
    EXPECT_TRUE(channel(10).muted) << "not routed";
    bridge->setOutputMuted(4, false);
    EXPECT_FALSE(channel(4).muted);
    // The source's mute is set in the model without a pass, and the un-mute still sees it.
    model->routingConfig().inputBus.sources[0].muted = true;
    bridge->setOutputMuted(4, false);
    EXPECT_TRUE(channel(4).muted) << "the source is muted";
    model->routingConfig().inputBus.sources[0].muted = false;
    // The output's mute takes effect through a pass, and the un-mute after that keeps channel 4
    // silent.
    model->routingConfig().outputBus.monitors[0].muted = true;
    bridge->applyRouting(true);
    bridge->setOutputMuted(4, false);
    EXPECT_TRUE(channel(4).muted) << "its output is muted";
    // Indices outside 0…63 are ignored. Slot 0 is the one checked, because a −1 index must not
    // land there.
    bridge->setOutputMuted(64, true);
    bridge->setOutputMuted(-1, true);
    EXPECT_FALSE(bridge->channelFlags().userMutes[0]);
}

TEST_F(SoloMuteTest, SoloingAChannelThatIsNotLiveOnlyStoresTheFlag) {
    startWith(studioConfig("2.0", "2.0", {4, 5}));
    bridge->applyRouting(true);
    engine->clear();
    // Channel 10 is not routed, so the flag is stored but nothing reaches the engine.
    bridge->setOutputSoloed(10, true);
    EXPECT_TRUE(engine->callsStartingWith("setOutputSoloed").empty());
    EXPECT_TRUE(bridge->channelFlags().userSolos[10]);
    bridge->setOutputSoloed(5, true);
    // A routed channel sends its solo to the engine at once, as "channel flag", with true written
    // as 1.
    EXPECT_EQ(engine->callsStartingWith("setOutputSoloed"), std::vector<std::string>{"setOutputSoloed 5 1"});
}

// Clearing solos resets the subwoofers' solo only when one was on, and saves only then.
TEST_F(SoloMuteTest, ClearingSoloResetsSubSolosOnlyWhenSet) {
    RoutingConfig config = studioConfig("2.0", "2.0", {4, 5});
    // Gives the output a subwoofer on channel 6, whose solo flag is tested by the second clear.
    config.outputBus.monitors[0].bassManagement.subs[0].outCh = 6;
    startWith(config);
    configuration->saves.clear();
    int windows = 0;
    bridge->onDevicesUpdated = [&] { ++windows; };
    bridge->setOutputSoloed(4, true);
    bridge->clearAllSolo();
    EXPECT_FALSE(bridge->channelFlags().userSolos[4]);
    EXPECT_EQ(engine->callsStartingWith("clearAllSolo").size(), 1u);
    // No subwoofer solo was set, so the clear adds no re-apply, save or window notice.
    EXPECT_EQ(bridge->setRouteCallCount(), 1) << "only the waited-for Solo/Mute pass";
    loop.advance(0.3);
    EXPECT_TRUE(configuration->saves.empty());
    EXPECT_EQ(windows, 0);

    // A subwoofer solo set directly in the model makes the clear reset it. The reset adds two
    // passes (from 1 to 3), saves once after 0.3 s and tells the windows once.
    model->routingConfig().outputBus.monitors[0].bassManagement.subs[0].solo = true;
    bridge->clearAllSolo();
    EXPECT_FALSE(model->routingConfig().outputBus.monitors[0].bassManagement.subs[0].solo);
    EXPECT_EQ(bridge->setRouteCallCount(), 3) << "the subwoofer reset re-applies before the Solo/Mute pass";
    loop.advance(0.3);
    EXPECT_EQ(configuration->saves.size(), 1u);
    EXPECT_EQ(windows, 1);
}

TEST_F(SoloMuteTest, ClearingMutesTellsTheRemoteServer) {
    startWith(studioConfig("2.0", "2.0", {4, 5}));
    bridge->setOutputMuted(4, true);
    bridge->sourceSelection().muteSpeakers = {"L"};
    bridge->outputSelection().muteSpeakers = {"R"};
    bridge->outputSelection().soloSpeakers = {"L"};
    // Drops the calls made earlier, so only the clear's own notifyOscStateChanged calls are
    // counted.
    seams->clearCalls();
    // Clears the channel mutes and the mute names of both domains, while the solo names stay.
    bridge->clearAllMutes();
    EXPECT_FALSE(bridge->channelFlags().userMutes[4]);
    EXPECT_TRUE(bridge->sourceSelection().muteSpeakers.empty());
    EXPECT_TRUE(bridge->outputSelection().muteSpeakers.empty());
    EXPECT_EQ(bridge->outputSelection().soloSpeakers, std::set<std::string>{"L"}) << "solos stay";
    const auto calls = seams->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "notifyOscStateChanged"), 1);
}

// Everything off, modes kept, no notice, the pass not waited for.
TEST_F(SoloMuteTest, ClearingAllLeavesModesAndPostsNothing) {
    startWith(studioConfig("5.1", "5.1", channels(0, 6)));
    // Both domains and one channel solo are switched on, so the clear has something to reset in
    // each.
    bridge->setSpeakerControls({1}, Mode::mute, true, SoloDomain::sources);
    bridge->setSpeakerControls({2}, Mode::mute, true, SoloDomain::outputs);
    bridge->setOutputSoloed(3, true);
    const int before = notices;
    bridge->clearAllMuteAndSolo(*SpeakerLayout::layout("5.1"));
    EXPECT_EQ(notices, before);
    EXPECT_EQ(bridge->sourceSelection().mode, Mode::mute);
    EXPECT_EQ(bridge->outputSelection().mode, Mode::mute);
    EXPECT_TRUE(bridge->sourceSelection().muteSpeakers.empty());
    EXPECT_EQ(bridge->channelFlags().roomMutes, (std::array<bool, 64>{}));
    EXPECT_EQ(bridge->channelFlags().userSolos, (std::array<bool, 64>{}));
    EXPECT_TRUE(mutedInputs().empty());
    // The clear queued one pass without waiting for it, and channel 2 is unmuted only after that
    // drain runs it.
    EXPECT_EQ(engineQueue->drain(), 1u);
    EXPECT_FALSE(channel(2).muted);
}

// While a start holds the engine queue, a Solo/Mute click does not wait for it.
TEST_F(SoloMuteTest, AClickDuringASwitchDoesNotWaitForTheQueue) {
    startWith(studioConfig("2.0", "2.0", {0, 1}));
    // While switching is on, a click queues its pass without running it. No route call is counted
    // until the drain.
    bridge->setSwitching(true);
    bridge->setSpeakerControls({0}, Mode::solo, true, SoloDomain::outputs);
    EXPECT_EQ(bridge->setRouteCallCount(), 0);
    EXPECT_EQ(engineQueue->drain(), 1u);
    EXPECT_TRUE(channel(0).soloed);
    // Turns switching off again, so the state does not carry into the fixture's teardown.
    bridge->setSwitching(false);
}

}  // namespace
}  // namespace zevro
