/*
 * Exercises SatelliteLane, which takes the planar source channels a caller feeds it, picks the
 * channels its route names, and writes them interleaved into its ring, with silence in slots whose
 * route entry is -1. Each test arms a lane with testArm to fix its channel count, feeds blocks
 * built by Source, and reads them back with drainRing. The tests cover route clamping, the scratch
 * limit on one block, channel alignment after the ring overruns, and whether startRender accepts a
 * device on the simulated hardware whose rate it cannot change or need not change.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CaptureTestSupport.h"
#include "ZevroCore/DSP/GainStage.h"
#include "ZevroCore/Devices/AudioSystem.h"

using namespace zevro;
using namespace zevro::testing_support;

namespace {

// Sizes the buffer from availableNow in one snapshot, so a single read takes everything buffered
// at that moment; an empty ring skips the read.
std::vector<float> drainRing(RingBridge& ring) {
    std::vector<float> out(static_cast<std::size_t>(ring.snapshot().availableNow));
    if (!out.empty()) ring.read(out.data(), static_cast<std::int64_t>(out.size()));
    return out;
}

/// Planes of `channels` source channels; sample f of channel c is c + f / 65,536.
struct Source {
    std::vector<std::vector<float>> planes;
    std::vector<const float*> pointers;
    // The integer part of each value is its channel and the fraction is its frame, so floor
    // recovers the source channel; the fraction wraps past frame 65,535, e.g. frame 65,537 of
    // channel 2 is 2 + 1/65,536.
    Source(std::int64_t channels, std::int64_t frames) {
        for (std::int64_t c = 0; c < channels; ++c) {
            std::vector<float> plane(static_cast<std::size_t>(frames));
            for (std::int64_t f = 0; f < frames; ++f) plane[static_cast<std::size_t>(f)] = static_cast<float>(c) + static_cast<float>(f % 65536) / 65536.0f;
            planes.push_back(std::move(plane));
        }
        // One pointer per plane in channel order, the planar layout that feed takes.
        for (const auto& plane : planes) pointers.push_back(plane.data());
    }
};

}  // namespace

TEST(SatelliteLane, FeedsItsRouteAndSilenceElsewhere) {
    SatelliteLane lane({kSpare, "Spare Outs", {4, 5}}, 1 << 16);
    // Arming at width 4 pads the two-entry route {4, 5} with -1, so the last two interleaved slots
    // carry silence.
    lane.testArm(4);
    EXPECT_EQ(lane.currentRoute(), (std::vector<std::int64_t>{4, 5, -1, -1}));
    Source source(6, 100);
    lane.feed(source.pointers.data(), 6, 100);
    const auto out = drainRing(*lane.ring());
    // 100 frames at 4 armed channels give 400 interleaved samples.
    ASSERT_EQ(out.size(), 400u);
    for (std::size_t f = 0; f < 100; ++f) {
        EXPECT_EQ(out[f * 4 + 0], source.planes[4][f]);
        EXPECT_EQ(out[f * 4 + 1], source.planes[5][f]);
        EXPECT_EQ(out[f * 4 + 2], 0.0f);
        EXPECT_EQ(out[f * 4 + 3], 0.0f);
    }
    // A route longer than 64 keeps its first 64 entries; a change takes effect at the next block.
    std::vector<std::int64_t> longRoute(70, 1);
    lane.setRoute(longRoute);
    // currentRoute reports only as many entries as the armed width, 4 here.
    EXPECT_EQ(lane.currentRoute(), (std::vector<std::int64_t>{1, 1, 1, 1}));
    SatelliteLane unarmed({kSpare, "Spare Outs", {0}}, 1 << 16);
    // A lane that was never armed reports an empty route.
    EXPECT_TRUE(unarmed.currentRoute().empty());
}

TEST(SatelliteLane, BlocksLargerThanTheScratchAreNotDelivered) {
    SatelliteLane lane({kSpare, "Spare Outs", {0}}, 1 << 20);
    lane.testArm(64);
    Source source(1, 8193);
    lane.feed(source.pointers.data(), 1, 8193);  // 64 × 8,193 > 524,288
    // The oversized block is dropped whole, not cut down, so the ring records no writes at all.
    EXPECT_EQ(lane.ring()->snapshot().writes, 0u);
    lane.feed(source.pointers.data(), 1, 8192);
    // At 8,192 frames the 64-channel block exactly fills the 524,288-sample scratch and is written
    // in full.
    EXPECT_EQ(lane.ring()->snapshot().writes, 64u * 8192u);
}

TEST(SatelliteLane, OverflowNeverRotatesTheChannelOrder) {
    // A 1,024-sample ring holds at most 341 whole 3-channel frames, so nine feeds of 750 samples
    // each must overrun it.
    SatelliteLane lane({kSpare, "Spare Outs", {0, 1, 2}}, 1024);
    lane.testArm(3);
    Source source(3, 250);
    for (int i = 0; i < 9; ++i) lane.feed(source.pointers.data(), 3, 250);
    EXPECT_GT(lane.ring()->snapshot().overruns, 0u);
    const auto out = drainRing(*lane.ring());
    // After overruns the ring still holds only whole frames, so its length is a multiple of 3.
    ASSERT_EQ(out.size() % 3, 0u);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // floor gives each sample's source channel; matching i % 3 proves no overrun shifted the
        // interleave by a sample.
        ASSERT_EQ(std::floor(out[i]), static_cast<float>(i % 3)) << "sample " << i;
    }
}

TEST(SatelliteLane, SkipsADeviceThatCannotFollowTheRate) {
    platform::ScopedVirtualClock time;
    auto nearly = plainDevice(41, "Nearly", 0, 2, 48000.4);
    nearly.rateSettable = false;
    auto follows = plainDevice(42, "Follows", 0, 2, 44100);
    SimulatedHardware hw({plainDevice(kSpare, "Spare Outs", 0, 2), nearly, follows,
                          [] {
                              auto slow = plainDevice(kSlow, "Old Interface", 2, 2, 44100);
                              slow.rateSettable = false;
                              return slow;
                          }()});
    hw->setDefaultOutputDevice(kSpare);
    auto gain = std::make_shared<GainStage>();

    SatelliteLane slow({kSlow, "Old Interface", {0, 1}}, 1 << 16);
    // Old Interface runs at 44100 Hz and its rate cannot be set, so startRender refuses, records
    // why, and installs no render.
    EXPECT_FALSE(slow.startRender(48000, gain));
    EXPECT_EQ(slow.skippedReason(), "sample rate 44100 Hz cannot follow 48000 Hz");
    EXPECT_FALSE(slow.render().isInstalled());

    SatelliteLane close({41, "Nearly", {0, 1}}, 1 << 16);
    // Clearing the journal makes writeCount count only the writes made by the next start.
    hw->clearJournal();
    // Nearly is 0.4 Hz from 48000 and not settable, yet it is accepted.
    EXPECT_TRUE(close.startRender(48000, gain));
    EXPECT_EQ(hw.writeCount(), 0u);  // within 0.5 Hz: left as it is
    EXPECT_EQ(close.channels(), 2);
    EXPECT_EQ(close.currentRoute(), (std::vector<std::int64_t>{0, 1}));

    SatelliteLane follower({42, "Follows", {0}}, 1 << 16);
    EXPECT_TRUE(follower.startRender(48000, gain));
    // A settable device is switched to the requested rate, read back through its nominal sample
    // rate property.
    EXPECT_EQ(AudioSystem::getScalar<double>(hal::selector::kNominalSampleRate, hal::scope::kGlobal, 42), 48000.0);
    // After a successful start skippedReason holds nothing.
    EXPECT_FALSE(follower.skippedReason());
}
