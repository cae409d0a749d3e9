/*
 * Tests output metering and the room-check drain. The OutputLevelMeter tests measure one block,
 * merge it, and read levels at a negotiated channel count. The RenderEngine tests pull blocks
 * through a RenderRig and check its levels. They drive the drain by advancing device time, virtual
 * time and the main queue together, while reading the player's sample time.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "RenderTestSupport.h"
#include "ZevroCore/Transport/OutputLevelMeter.h"

using namespace zevro;
using namespace zevro::testing_support;

namespace {

// Measures one interleaved block, merges it into the meter, and reads levels for negotiated
// channels without resetting.
OutputLevels measured(const std::vector<float>& samples, std::int64_t frames, std::int64_t channels,
                      std::int64_t negotiated, OutputLevelMeter& meter) {
    OutputBlockMeasure block;
    block.measure(samples.data(), frames, channels);
    meter.merge(block);
    return meter.levels(negotiated);
}

/// The player's sample time as the drain reads it.
std::optional<double> playerSampleTime(RenderEngine& render) {
    // Gives nullopt until the player has rendered, or when its node time cannot be converted to
    // player time.
    const auto player = render.playerNode();
    const auto node = player->lastRenderTime();
    if (!node) return std::nullopt;
    const auto time = player->playerTime(*node);
    return time ? std::optional<double>(time->sampleTime) : std::nullopt;
}

/// Device time, virtual time and the main queue move on together.
void advance(RenderRig& rig, double seconds) {
    rig.hw->io().advance(seconds);
    rig.time.clock().advance(seconds);
    // Notifications are delivered after both clocks move, so main-queue work such as a scheduled
    // drain poll sees the new time.
    rig.deliverNotifications();
}

}  // namespace

TEST(OutputLevelMeter, AConstantBlockReadsItsLevel) {
    OutputLevelMeter meter;
    const auto levels = measured(block(1024, 2, [](auto, auto) { return 0.5f; }), 1024, 2, 2, meter);
    // 1,024 frames × 2 channels at 0.5 read 0.5 for peak and RMS, per channel and overall, with a
    // sample count of 2,048.
    EXPECT_EQ(levels, (OutputLevels{{0.5f, 0.5f}, {0.5f, 0.5f}, 0.5f, 0.5f}));
    EXPECT_EQ(meter.sampleCount(), 2048u);
    // levelsAndReset returns the same levels; a later read then shows zeros, still sized to 2
    // channels.
    EXPECT_EQ(meter.levelsAndReset(2), levels);
    EXPECT_EQ(meter.levels(2), (OutputLevels{{0.0f, 0.0f}, {0.0f, 0.0f}, 0.0f, 0.0f}));
}

TEST(OutputLevelMeter, OnlySixtyFourChannelsAreMetered) {
    OutputLevelMeter meter;
    OutputBlockMeasure block;
    // Channels 0 to 63 carry 0.25, and channels 64 to 69 carry 1.0.
    const auto samples = testing_support::block(16, 70, [](auto, auto c) { return c < 64 ? 0.25f : 1.0f; });
    block.measure(samples.data(), 16, 70);
    EXPECT_EQ(block.meteredChannels, 64);
    EXPECT_EQ(block.nonZeroFrames, 16);
    meter.merge(block);
    const auto levels = meter.levels(70);
    ASSERT_EQ(levels.perChannelPeak.size(), 64u);
    ASSERT_EQ(levels.perChannelRMS.size(), 64u);
    // The master peak stays at 0.25, and the sample count is 16 frames × 64 channels = 1,024, not
    // 16 × 70.
    EXPECT_EQ(levels.masterPeak, 0.25f) << "channels from 64 on are not measured";
    EXPECT_EQ(meter.sampleCount(), 16u * 64u);
}

TEST(OutputLevelMeter, FewerSamplesThanChannelsDivideByOne) {
    OutputLevelMeter meter;
    // One frame of two channels at 0.5, read at 4 negotiated channels. Each measured channel's RMS
    // is sqrt(0.25 / 1) = 0.5, and channels 2 and 3, never measured, read 0.
    const auto levels = measured({0.5f, 0.5f}, 1, 2, 4, meter);
    EXPECT_EQ(meter.sampleCount(), 2u);
    EXPECT_EQ(levels.perChannelRMS, (std::vector<float>{0.5f, 0.5f, 0.0f, 0.0f}));
}

TEST(OutputLevelMeter, NonZeroFramesCountAnySoundingChannel) {
    OutputBlockMeasure block;
    // Only channel 2 sounds, on frames 0, 2, 4 and 6, so 4 of the 8 frames count.
    const auto samples = testing_support::block(8, 3, [](auto f, auto c) { return f % 2 == 0 && c == 2 ? 0.1f : 0.0f; });
    block.measure(samples.data(), 8, 3);
    EXPECT_EQ(block.nonZeroFrames, 4);
}

TEST(RenderEngineLevels, PulledBlocksAreMeteredUntilStop) {
    RenderRig rig;
    // 8 × 1,024 frames of stereo 0.5 are queued before pulling starts.
    rig.write(block(8 * 1024, 2, [](auto, auto) { return 0.5f; }));
    rig.startPulling();
    EXPECT_EQ(rig.render->outputLevels(), (OutputLevels{{0.5f, 0.5f}, {0.5f, 0.5f}, 0.5f, 0.5f}));
    // 8,192 frames × 2 channels = 16,384 samples.
    EXPECT_EQ(rig.render->levelSampleCount(), 8u * 2048u);
    EXPECT_EQ(rig.render->renderStats().nonZeroFrames, 8u * 1024u);
    rig.render->stop();
    // stop clears the levels back to zeros.
    EXPECT_EQ(rig.render->outputLevels(), (OutputLevels{{0.0f, 0.0f}, {0.0f, 0.0f}, 0.0f, 0.0f}));
}

TEST(RoomCheckDrain, NothingHappensUnlessTheRoomCheckHeldThePlayingOutput) {
    RenderRig rig;
    rig.startPulling();
    // An abort without a hold starts no drain and leaves the player at full volume.
    rig.render->abortRoomCheck();
    EXPECT_FALSE(rig.render->isRoomCheckDraining());
    EXPECT_EQ(rig.render->playerNode()->volume(), 1.0f);

    rig.render->stop();
    rig.render->roomCheck().hold();
    rig.render->abortRoomCheck();  // holding, but the player is not playing
    EXPECT_FALSE(rig.render->isRoomCheckDraining());
    EXPECT_EQ(rig.render->playerNode()->volume(), 1.0f);
}

TEST(RoomCheckDrain, MutesUntilTheQueueAndAMarginHavePlayed) {
    RenderRig rig;
    rig.startPulling();
    rig.cycles(kLoopback2, 2);
    rig.render->roomCheck().hold();
    const auto start = playerSampleTime(*rig.render);
    ASSERT_TRUE(start.has_value());
    rig.render->abortRoomCheck();
    EXPECT_TRUE(rig.render->isRoomCheckDraining());
    EXPECT_EQ(rig.render->playerNode()->volume(), 0.0f);

    const double length = 1024.0 * 11 + 60000.0;  // 71,264 frames
    double lastWhileDraining = *start;
    // Polls at most 100 times, 0.04 s apart; while draining, the player must stay at volume 0.
    for (int poll = 0; poll < 100 && rig.render->isRoomCheckDraining(); ++poll) {
        lastWhileDraining = playerSampleTime(*rig.render).value_or(lastWhileDraining);
        EXPECT_EQ(rig.render->playerNode()->volume(), 0.0f);
        advance(rig, 0.04);
    }
    EXPECT_FALSE(rig.render->isRoomCheckDraining());
    EXPECT_EQ(rig.render->playerNode()->volume(), 1.0f);
    // The drain must not end before start + 71,264 frames, and by the end the player has passed
    // that point.
    EXPECT_LT(lastWhileDraining, *start + length) << "no earlier than the drain length";
    EXPECT_GE(*playerSampleTime(*rig.render), *start + length);
}

TEST(RoomCheckDrain, StopEndsADrain) {
    RenderRig rig;
    rig.startPulling();
    rig.cycles(kLoopback2, 1);
    rig.render->roomCheck().hold();
    rig.render->abortRoomCheck();
    ASSERT_TRUE(rig.render->isRoomCheckDraining());
    rig.render->stop();
    EXPECT_FALSE(rig.render->isRoomCheckDraining());
    EXPECT_EQ(rig.render->playerNode()->volume(), 1.0f);
    advance(rig, 0.1);  // a poll still scheduled finds its drain gone
    EXPECT_EQ(rig.render->playerNode()->volume(), 1.0f);
}

TEST(RoomCheckDrain, ANewerAbortReplacesTheDrain) {
    RenderRig rig;
    rig.startPulling();
    rig.cycles(kLoopback2, 2);
    const double length = 1024.0 * 11 + 60000.0;
    rig.render->roomCheck().hold();
    const double first = *playerSampleTime(*rig.render);
    rig.render->abortRoomCheck();
    advance(rig, 0.5);
    rig.render->roomCheck().hold();
    const double second = *playerSampleTime(*rig.render);
    rig.render->abortRoomCheck();
    while (*playerSampleTime(*rig.render) < first + length + 4096) advance(rig, 0.04);
    // The loop above ran 4,096 frames past where the first drain would have ended, yet the mute
    // holds because the second abort replaced it.
    EXPECT_TRUE(rig.render->isRoomCheckDraining()) << "the first drain no longer ends the mute";
    EXPECT_EQ(rig.render->playerNode()->volume(), 0.0f);
    for (int poll = 0; poll < 100 && rig.render->isRoomCheckDraining(); ++poll) advance(rig, 0.04);
    EXPECT_FALSE(rig.render->isRoomCheckDraining());
    // The replacing drain ends no earlier than its own start plus the same length.
    EXPECT_GE(*playerSampleTime(*rig.render), second + length);
}
