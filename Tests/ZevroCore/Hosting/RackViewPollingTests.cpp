/*
 * Checks that reading the rack sets' published views from a polling thread never disturbs
 * rendering. passesWhilePolling runs render passes alongside a poller that calls every view
 * getter, and it returns the number of polls, which must reach a minimum so the two really
 * overlapped. Each pass runs inside heapOperationsInRealtime and must neither allocate nor report
 * silencing. For output racks silencing is the return value of processOutcome; for source racks it
 * is any silenced source, an unavailable publication or a processed count other than one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "RackTestSupport.h"
#include "Support/PollingRace.h"
#include "Support/RealtimeAssertions.h"
#include "ZevroCore/Hosting/OutputAudioUnitRacks.h"
#include "ZevroCore/Hosting/SourceAudioUnitRacks.h"

// Pollers read the rack sets' published views while a render thread runs: no
// pass may find a gate busy because of a read, so none is silenced.
namespace zevro {
namespace {

using namespace testing_support;
using platform::ProbeComponent;

// 10,000 render passes per test, with at least 200 polls expected to overlap them.
constexpr long kPasses = 10000;
constexpr std::uint64_t kMinimumPolls = 200;
// Frames per render pass.
constexpr std::int64_t kFrames = 64;

TEST(RackViewPolling, OutputRacksNeverSilenceForAPoller) {
    ProbeComponent gain(probeSpec("rvp1", platform::ProbeOutput::gain));
    OutputAudioUnitRacks racks(4, std::make_shared<PluginLatencyChanges>());
    // Two output channels both owned by target "a", which is also named the primary target.
    racks.configure({OutputAudioUnitTarget{"a", "owner-a", {0, 1}, {insertFor(gain, "g")}}}, 48000, 2,
                    std::string("a"));
    ASSERT_TRUE(racks.errors().empty());

    std::vector<float> buffer;
    std::uint64_t silenced = 0;
    std::uint64_t heap = 0;
    const std::uint64_t polls = passesWhilePolling(
        kPasses, kMinimumPolls,
        [&] {
            (void)racks.targets();
            (void)racks.primaryTargetID();
            (void)racks.latencyByTarget();
            (void)racks.errors();
            (void)racks.ownsChannels();
            (void)racks.isAuthoritative();
        },
        [&](long) {
            // The ramp is rebuilt outside the measured block, so its allocation does not count
            // against the pass.
            buffer = ramp(kFrames, 2);
            // ORs each pass's result in, so one silenced pass leaves silenced nonzero.
            heap += heapOperationsInRealtime([&] { silenced |= racks.processOutcome(buffer.data(), kFrames, 2); });
        });
    EXPECT_GE(polls, kMinimumPolls);
    EXPECT_EQ(silenced, 0u);
    EXPECT_EQ(heap, 0u);
    EXPECT_TRUE(racks.errors().empty());
}

TEST(RackViewPolling, SourceRacksNeverSilenceForAPoller) {
    ProbeComponent pass(probeSpec("rvp2"));
    SourceAudioUnitRacks racks(4, std::make_shared<PluginLatencyChanges>());
    // A pass-through probe sending capture 0 to output 0 and capture 1 to output 1, with failure
    // channels 0 and 1.
    racks.configure({SourceAudioUnitTarget{"s", "owner-s", {0, 1}, {insertFor(pass, "p")},
                                           {{0, {1.0f, 0.0f}}, {1, {0.0f, 1.0f}}}, std::nullopt, {0, 1}}},
                    48000, 2, 2, false, false);
    ASSERT_TRUE(racks.errors().empty());

    const std::vector<float> left(kFrames, 0.25f);
    const std::vector<float> right(kFrames, -0.25f);
    const float* planar[] = {left.data(), right.data()};
    // Two interleaved output channels of kFrames each.
    std::vector<float> programme(2 * kFrames);
    long disturbed = 0;
    std::uint64_t heap = 0;
    const std::uint64_t polls = passesWhilePolling(
        kPasses, kMinimumPolls,
        [&] {
            (void)racks.preparedFormat();
            (void)racks.targets();
            (void)racks.errors();
            (void)racks.latencyBySource();
            (void)racks.compensationLatencyFrames();
            (void)racks.compensationFramesBySource();
            (void)racks.isAuthoritative();
            (void)racks.rawSourceConsumersAllowed();
        },
        [&](long) {
            // assign reuses the existing storage, so zeroing the programme does not allocate.
            programme.assign(programme.size(), 0.0f);
            SourceAudioUnitMixOutcome outcome;
            heap += heapOperationsInRealtime([&] {
                outcome = racks.processAdd(planar, 2, kFrames, programme.data(), 2,
                                           static_cast<std::int64_t>(programme.size()), true, nullptr);
            });
            // Exactly one source is planned, so any other processed count is also a disturbance.
            if (outcome.silencedSources != 0 || outcome.publicationUnavailable || outcome.processedSources != 1) {
                ++disturbed;
            }
        });
    EXPECT_GE(polls, kMinimumPolls);
    EXPECT_EQ(disturbed, 0);
    EXPECT_EQ(heap, 0u);
    EXPECT_TRUE(racks.errors().empty());
}

}  // namespace
}  // namespace zevro
