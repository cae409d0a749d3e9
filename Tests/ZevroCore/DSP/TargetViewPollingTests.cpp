/*
 * Runs render passes of three output stages while polls of their published state run alongside,
 * and counts any pass that is silenced or comes out different. For bass management and latency
 * compensation, each pass's outcome is ORed into a silenced flag. The headphone stage is compared
 * against the output it settled on before polling began. Every test also requires at least
 * kMinimumPolls polls during the passes, so reads and passes actually overlapped.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Support/PollingRace.h"
#include "Support/RealtimeAssertions.h"
#include "ZevroCore/DSP/OutputBassManagementTargets.h"
#include "ZevroCore/DSP/OutputHeadphoneEQTargets.h"
#include "ZevroCore/DSP/OutputLatencyCompensation.h"

// Pollers read the sets' published views while a render thread runs: no pass
// may find the gate busy because of a read, so none is silenced or restarted.
namespace zevro {
namespace {

using testing_support::heapOperationsInRealtime;
using testing_support::passesWhilePolling;

// 20,000 passes of 64 frames; fewer than 200 polls in that span fails the polls check.
constexpr long kPasses = 20000;
constexpr std::uint64_t kMinimumPolls = 200;
constexpr int kFrames = 64;

TEST(TargetViewPolling, BassManagementNeverSilencesForAPoller) {
    OutputBassManagementTarget target;
    target.id = "main";
    target.configuration.stateIdentity = "v1";
    target.configuration.enabled = true;
    BMChannelConfig lfe;
    lfe.isLFE = true;
    lfe.lfeSendDB = -6.0f;
    // Channel 0 is the LFE, sent at -6 dB to a sub on output channel 1.
    target.configuration.channels.push_back({0, lfe});
    BMSubConfig sub;
    sub.outCh = 1;
    target.configuration.subs.push_back(sub);
    OutputBassManagementTargets targets(4);
    targets.configure({target}, 48000.0, 2, 0);

    std::vector<float> buffer(2 * kFrames);
    std::uint64_t silenced = 0;
    std::uint64_t heap = 0;
    const std::uint64_t polls = passesWhilePolling(
        kPasses, kMinimumPolls,
        [&] {
            (void)targets.targets();
            (void)targets.errors();
            (void)targets.ownedChannels();
            (void)targets.isAuthoritative();
        },
        [&](long) {
            // The buffer is refilled before each pass so every pass sees the same input.
            buffer.assign(buffer.size(), 0.5f);
            // A nonzero outcome from any pass stays set in silenced, and heap operations inside
            // each pass are summed.
            heap += heapOperationsInRealtime([&] { silenced |= targets.processOutcome(buffer.data(), kFrames, 2); });
        });
    EXPECT_GE(polls, kMinimumPolls);
    EXPECT_EQ(silenced, 0u);
    EXPECT_EQ(heap, 0u);
}

TEST(TargetViewPolling, HeadphoneCorrectionNeverSkipsAPassForAPoller) {
    OutputHeadphoneEQTargets headphones;
    headphones.configure({OutputHeadphoneEQTarget{"hp", "out", HeadphoneEQConfig{true, 0, 1, 6.0f, {}, "k"}}}, 48000.0,
                         2, 0);
    std::vector<float> buffer(2 * kFrames);
    auto pass = [&] {
        buffer.assign(buffer.size(), 1.0f);
        headphones.process(buffer.data(), kFrames, 2);
    };
    // Twenty warm-up passes let the fade-in finish, so each later pass should reproduce corrected
    // exactly.
    for (int i = 0; i < 20; ++i) pass();  // past the fade-in
    const std::vector<float> corrected = buffer;
    // Confirms the correction changes the signal; otherwise a skipped pass could not be told apart
    // from a processed one.
    ASSERT_NE(corrected[0], 1.0f);

    long skipped = 0;
    const std::uint64_t polls = passesWhilePolling(
        kPasses, kMinimumPolls,
        [&] {
            (void)headphones.status("hp");
            (void)headphones.targets();
            (void)headphones.error();
            (void)headphones.isAuthoritative();
        },
        [&](long) {
            pass();
            if (buffer != corrected) ++skipped;
        });
    EXPECT_GE(polls, kMinimumPolls);
    EXPECT_EQ(skipped, 0);
}

TEST(TargetViewPolling, LatencyAlignmentNeverSilencesOrRestartsForAPoller) {
    OutputLatencyCompensation latency;
    latency.configure({OutputLatencyTarget::make("a", "o", {0}, 0.0, OutputLatencyTarget::Domain::dry, std::nullopt),
                       OutputLatencyTarget::make("b", "p", {1}, 8.0 / 48000.0, OutputLatencyTarget::Domain::main,
                                                 std::nullopt)},
                      48000.0, 2, 0);
    // With target b at 8 frames of latency, target a is delayed 8 frames to line up with it.
    ASSERT_EQ(latency.compensationFramesByTarget().at("a"), 8);
    std::vector<float> buffer(2 * kFrames);
    std::uint64_t silenced = 0;
    auto pass = [&] {
        buffer.assign(buffer.size(), 1.0f);
        silenced |= latency.processOutcome(buffer.data(), kFrames, 2, std::nullopt, 0);
    };
    // After this pass the 8-frame line holds 1.0, so later constant input comes out unchanged.
    pass();  // the delay line primes with silence once

    // Counts passes whose output is not entirely 1.0.
    long disturbed = 0;
    const std::uint64_t polls = passesWhilePolling(
        kPasses, kMinimumPolls,
        [&] {
            (void)latency.targets();
            (void)latency.preparedFormat();
            (void)latency.maximumLatencyFrames();
            (void)latency.timingChangedChannels();
            (void)latency.compensationFramesByTarget();
            (void)latency.errors();
        },
        [&](long) {
            pass();
            // A restarted line would prime with silence again.
            if (buffer != std::vector<float>(buffer.size(), 1.0f)) ++disturbed;
        });
    EXPECT_GE(polls, kMinimumPolls);
    EXPECT_EQ(silenced, 0u);
    EXPECT_EQ(disturbed, 0);
}

}  // namespace
}  // namespace zevro
