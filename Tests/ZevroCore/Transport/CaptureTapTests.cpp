/*
 * Exercises the capture tap end to end. Each test builds a TapBench, whose setup points a
 * CaptureTap at the bench's meter, accumulator, ring and table buffers. It then pushes planar
 * blocks through process(), drains the programme ring or a satellite lane's ring, and checks the
 * interleaved samples. The tap reads the test's route, mute and mix tables through CaptureControls
 * providers, and each test edits those controls before building the tap. Further cases cover
 * chunking of long blocks, rejected blocks, a held programme, authoritative plug-in racks,
 * realtime allocation, and the accumulator's totals and per-channel peak window.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "CaptureTestSupport.h"
#include "Support/RealtimeAssertions.h"
#include "ZevroCore/DSP/Meter.h"
#include "ZevroCore/DSP/MixingPrecision.h"
#include "ZevroCore/Hosting/PluginLatencyChanges.h"
#include "ZevroCore/Hosting/SourceAudioUnitRacks.h"
#include "ZevroCore/Transport/CaptureAccumulator.h"
#include "ZevroCore/Transport/CaptureTap.h"

using namespace zevro;
using namespace zevro::testing_support;

namespace {

/// The tables a capture engine owns, and a tap over them.
struct TapBench {
    // Tables the test edits. setup() passes their providers to the tap, and the buffers below are
    // sized to take full copies of them.
    CaptureControls controls;
    Meter meter;
    std::shared_ptr<CaptureAccumulator> accumulator = std::make_shared<CaptureAccumulator>();
    std::shared_ptr<RingBridge> ring = RingBridge::create(RingBridge::kProgrammeCapacity);
    // Same sizes as the CaptureControls tables: 64 mutes, 64 route entries, 32 slots and 32 × 64
    // coefficients. The providers copy whole tables, so smaller buffers would overflow.
    std::array<std::uint8_t, 64> mutes{};
    std::array<std::int64_t, 64> route{};
    std::array<std::int64_t, 32> slots{};
    std::vector<float> coefficients = std::vector<float>(2048);
    // Its length goes to the tap as interleaveScratchCap.
    std::vector<float> scratch = std::vector<float>(CaptureEngine::mainScratchCapacity);

    // Every pointer in the returned Setup refers to this bench, so the bench must outlive any tap
    // built from it. The tests declare the bench first, so the tap is destroyed before it.
    // tapChannels matches the channel count of the blocks each test feeds, and renderChannels is
    // the interleaved width written to the ring.
    CaptureTap::Setup setup(std::int64_t renderChannels, std::int64_t tapChannels) {
        CaptureTap::Setup s;
        s.meter = &meter;
        s.accumulator = accumulator;
        s.providers = controls.providers();
        s.inputMutes = mutes.data();
        s.route = route.data();
        s.mixSlotOut = slots.data();
        s.mixCoefficients = coefficients.data();
        s.interleaveScratch = scratch.data();
        s.interleaveScratchCap = static_cast<std::int64_t>(scratch.size());
        s.renderChannels = renderChannels;
        s.ring = ring;
        s.renderer = std::make_unique<CaptureRendererProcessing>(nullptr, nullptr, nullptr, nullptr, nullptr);
        s.tapChannels = tapChannels;
        return s;
    }

    // Reads everything the ring holds at this moment. An empty ring skips read() and returns an
    // empty vector.
    std::vector<float> drain() {
        std::vector<float> out(static_cast<std::size_t>(ring->snapshot().availableNow));
        if (!out.empty()) ring->read(out.data(), static_cast<std::int64_t>(out.size()));
        return out;
    }
};

// The same drain for any ring, used for satellite lanes and the talkback ring.
std::vector<float> drainRing(RingBridge& ring) {
    std::vector<float> out(static_cast<std::size_t>(ring.snapshot().availableNow));
    if (!out.empty()) ring.read(out.data(), static_cast<std::int64_t>(out.size()));
    return out;
}

/// A lane on the spare outputs, armed without a device.
std::shared_ptr<SatelliteLane> armedLane(std::vector<std::int64_t> route, std::int64_t channels,
                                         std::int64_t ringCapacity = 1 << 16) {
    // Each route entry names the source channel for one lane output. testArm gives the lane its
    // channel count without opening a device. The default ring capacity is 1 << 16 = 65,536.
    auto lane = std::make_shared<SatelliteLane>(SatelliteSpec{kSpare, "Spare Outs", std::move(route)}, ringCapacity);
    lane->testArm(channels);
    return lane;
}

/// Source channel c carries (c + 1) / 10 at every frame.
float level(std::uint32_t c, std::uint32_t) { return static_cast<float>(c + 1) / 10.0f; }

}  // namespace

TEST(CaptureTap, RoutesAndMixesIntoTheProgramme) {
    // route gives the source channel for each render channel. Each slot pairs a slot value with
    // one coefficient per source channel. expected is the value at every frame of each render
    // channel.
    struct Case {
        std::string name;
        std::vector<std::int64_t> route;
        std::vector<std::pair<std::int64_t, std::vector<float>>> slots;
        std::vector<float> expected;  // per render channel
    };
    // Two sources carry 0.1 and 0.2. With route (5, 1) there is no source 5, so channel 0 reads 0.
    // A slot set to 1 replaces render channel 1 with 0.5·0.1 + 0.5·0.2 = 0.15. Slot values 64 and
    // -1 lie outside the render channels and change nothing.
    const std::vector<Case> cases{
        {"route (5, 1)", {5, 1}, {}, {0.0f, 0.2f}},
        {"route (1, 0)", {1, 0}, {}, {0.2f, 0.1f}},
        {"average into 1", {0, 1}, {{1, {0.5f, 0.5f}}}, {0.1f, 0.5f * 0.1f + 0.5f * 0.2f}},
        {"slots outside ignored", {0, 1}, {{64, {1.0f, 1.0f}}, {-1, {1.0f, 1.0f}}}, {0.1f, 0.2f}},
    };
    for (const auto& c : cases) {
        TapBench bench;
        // Only the first entries change; the rest keep the identity route set by the
        // CaptureControls constructor.
        for (std::size_t i = 0; i < c.route.size(); ++i) bench.controls.route[i] = c.route[i];
        for (std::size_t s = 0; s < c.slots.size(); ++s) {
            bench.controls.slots[s] = c.slots[s].first;
            // Slot s's coefficients start at index s * 64, one per source channel.
            for (std::size_t k = 0; k < c.slots[s].second.size(); ++k) bench.controls.coefficients[s * 64 + k] = c.slots[s].second[k];
        }
        CaptureTap tap(bench.setup(2, 2));
        auto block = planarBlock(2, 256, level);
        tap.process(*block);
        const auto out = bench.drain();
        // 256 frames × 2 render channels, interleaved, so frame f's channels sit at 2f and 2f + 1.
        ASSERT_EQ(out.size(), 512u) << c.name;
        for (std::size_t f = 0; f < 256; ++f) {
            // Exact equality: the average case must match its float expression in expected bit for
            // bit.
            ASSERT_EQ(out[f * 2], c.expected[0]) << c.name << " frame " << f;
            ASSERT_EQ(out[f * 2 + 1], c.expected[1]) << c.name << " frame " << f;
        }
    }
}

TEST(CaptureTap, InputMutesSilenceRingAndLanesButNotTheMeters) {
    TapBench bench;
    // Mutes source channel 3, which carries 0.4.
    bench.controls.mutes[3] = 1;
    // Lane output 0 takes the muted channel 3, and output 1 takes channel 0.
    auto lane = armedLane({3, 0}, 2);
    auto setup = bench.setup(4, 4);
    setup.lanes = {lane};
    CaptureTap tap(std::move(setup));
    tap.process(*planarBlock(4, 128, level));
    const auto out = bench.drain();
    ASSERT_EQ(out.size(), 4u * 128u);
    for (std::size_t f = 0; f < 128; ++f) {
        // The muted channel is zero in the programme, while channel 2 still passes 0.3.
        EXPECT_EQ(out[f * 4 + 3], 0.0f);
        EXPECT_EQ(out[f * 4 + 2], 0.3f);
    }
    const auto laneOut = drainRing(*lane->ring());
    ASSERT_EQ(laneOut.size(), 2u * 128u);
    EXPECT_EQ(laneOut[0], 0.0f);
    EXPECT_EQ(laneOut[1], 0.1f);
    // The meter, the accumulator peak and its per-channel peak all still see 0.4, so metering
    // reads the block before the mutes are applied.
    EXPECT_FLOAT_EQ(bench.meter.snapshot().peak, 0.4f);
    EXPECT_FLOAT_EQ(bench.accumulator->snapshot().peak, 0.4f);
    std::vector<float> peaks(4);
    bench.accumulator->channelPeaksAndReset(peaks.data(), 4);
    EXPECT_FLOAT_EQ(peaks[3], 0.4f);
}

TEST(CaptureTap, ChunksLongBlocksWithoutLosingAFrame) {
    struct Case {
        std::int64_t scratch, render, cap, frames;
    } cases[] = {{262144, 64, 4096, 4096}, {1000, 64, 4096, 15}, {10, 64, 4096, 1},
                 {262144, 0, 4096, 4096},  {262144, 2, 0, 1},    {262144, 1, 100000, 100000}};
    for (const auto& c : cases) {
        // Worked cases. 262,144 / 64 = 4,096. 1,000 / 64 gives 15 whole frames. 10 / 64 rounds to
        // 0 but is raised to 1. Zero render channels leaves only the cap. A cap of 0 also gives 1.
        // One channel with cap 100,000 stays under 262,144, so the cap wins.
        EXPECT_EQ(CaptureEngine::maxChunkFrames(c.scratch, c.render, c.cap), c.frames) << c.scratch << " " << c.render;
    }
    // 5,000 frames at 64 channels: one chunk of 4,096 and one of 904, in order.
    TapBench bench;
    CaptureTap tap(bench.setup(64, 64));
    // Sample (c, f) = f·64 + c equals its interleaved index. Every value up to 320,000 is exact in
    // float, so a lost, repeated or reordered frame fails at its index.
    tap.process(*planarBlock(64, 5000, [](std::uint32_t c, std::uint32_t f) { return static_cast<float>(f * 64 + c); }));
    const auto out = bench.drain();
    ASSERT_EQ(out.size(), 5000u * 64u);
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], static_cast<float>(i)) << i;
}

TEST(CaptureTap, BadBlocksTouchNothing) {
    TapBench bench;
    CaptureTap tap(bench.setup(2, 2));
    auto empty = planarBlock(2, 16, level);
    // A block with zero frames.
    empty->setFrameLength(0);
    tap.process(*empty);
    // Interleaved float format: one buffer of 128 samples holds 64 frames × 2 channels, which the
    // tap must not take.
    auto interleaved = platform::PCMBuffer::create(
        platform::AudioFormat::interleaved(48000, 2, platform::AudioFormat::CommonFormat::float32), 64);
    interleaved->setFrameLength(64);
    std::fill_n(interleaved->floatChannelData()[0], 128, 0.5f);
    tap.process(*interleaved);
    // Neither block may reach the meter, the accumulator or the ring.
    EXPECT_EQ(bench.meter.snapshot().frames, 0u);
    EXPECT_EQ(bench.accumulator->snapshot(), CaptureAccumulator::Snapshot{});
    EXPECT_EQ(bench.ring->snapshot().writes, 0u);
}

TEST(CaptureTap, HeldProgrammeWritesSilenceAndFeedsNoLane) {
    TapBench bench;
    auto lane = armedLane({0, 1}, 2);
    auto setup = bench.setup(2, 2);
    setup.lanes = {lane};
    setup.holdProgramme = true;
    CaptureTap tap(std::move(setup));
    tap.process(*planarBlock(2, 64, level));
    const auto out = bench.drain();
    // A held programme still writes the block's length in zeros (64 frames × 2 = 128), while the
    // lane gets no write at all.
    ASSERT_EQ(out.size(), 128u);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
    EXPECT_EQ(lane->ring()->snapshot().writes, 0u);
}

TEST(CaptureTap, AuthoritativeRacksHoldWideBlocksAndSilenceDuringLatencyChanges) {
    auto changes = std::make_shared<PluginLatencyChanges>();
    auto racks = std::make_shared<SourceAudioUnitRacks>(8, changes);
    racks->configure({SourceAudioUnitTarget{"dry", "owner", {0}, {}, {SourceAudioUnitSend{0, {1.0f}}}, std::nullopt, {0}}},
                     48000, 2, 2, true, false);
    ASSERT_TRUE(racks->isAuthoritative());
    ASSERT_TRUE(racks->rawSourceConsumersAllowed());
    {
        TapBench bench;
        auto lane = armedLane({0, 1}, 2);
        auto setup = bench.setup(2, 65);
        setup.racks = racks;
        setup.lanes = {lane};
        CaptureTap tap(std::move(setup));
        // With authoritative racks, this 65-channel block must write nothing to the ring or the
        // lane, and must leave a pending physical-channel fault on the racks.
        tap.process(*planarBlock(65, 256, level));
        EXPECT_EQ(bench.ring->snapshot().writes, 0u);
        EXPECT_EQ(lane->ring()->snapshot().writes, 0u);
        EXPECT_NE(racks->outputFaults().pendingPhysicalChannels(), 0u);
    }
    {
        TapBench bench;
        auto lane = armedLane({1, 0}, 2);
        auto setup = bench.setup(2, 2);
        setup.racks = racks;
        setup.lanes = {lane};
        CaptureTap tap(std::move(setup));
        // During an announced latency change the programme is all zeros. The lane still carries
        // source 1, then source 0, that is 0.2 and 0.1.
        changes->beginAnnouncedChange();
        tap.process(*planarBlock(2, 256, level));
        const auto out = bench.drain();
        ASSERT_EQ(out.size(), 512u);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
        const auto laneOut = drainRing(*lane->ring());
        ASSERT_EQ(laneOut.size(), 512u);
        EXPECT_EQ(laneOut[0], 0.2f);
        EXPECT_EQ(laneOut[1], 0.1f);
    }
}

TEST(CaptureTap, TapLanesAndTalkbackAllocateNothing) {
    TapBench bench;
    auto lane = armedLane({0, 1, 2, 3}, 4, 1 << 20);
    auto precision = std::make_shared<MixingPrecision>();
    precision->setEnabled(true);
    bench.controls.slots[0] = 1;
    bench.controls.coefficients[0] = 0.5f;
    auto setup = bench.setup(8, 8);
    setup.lanes = {lane};
    setup.precision = precision;
    CaptureTap tap(std::move(setup));

    TapBench talkbackBench;
    auto talkbackRing = RingBridge::create(TalkbackCaptureProcessor::ringCapacity);
    auto talkbackSetup = talkbackBench.setup(1, 8);
    // Empty providers: the talkback tap has no route, mute or mix tables to read.
    talkbackSetup.providers = {};
    talkbackSetup.ring = talkbackRing;
    // The mic block below is made at 44,100 Hz, matching this processor's first rate argument.
    talkbackSetup.talkback = std::make_shared<TalkbackCaptureProcessor>(44100, 48000, talkbackRing, 4096, 2);
    CaptureTap talkback(std::move(talkbackSetup));

    auto block = planarBlock(8, 1024, level);
    auto micBlock = planarBlock(8, 1024, level, 44100);
    std::uint64_t allocations = 0;
    for (int i = 0; i < 32; ++i) {
        // Only the two process() calls are counted. The rings are emptied after each round,
        // outside the counted lambda.
        allocations += heapOperationsInRealtime([&] {
            tap.process(*block);
            talkback.process(*micBlock);
        });
        bench.drain();
        drainRing(*lane->ring());
        drainRing(*talkbackRing);
    }
    EXPECT_EQ(allocations, 0u);
    // A moved-from shared_ptr is null, so this confirms the setup was moved into the tap.
    EXPECT_TRUE(talkbackSetup.talkback == nullptr);  // moved into the tap
    // One accumulator callback per process() call on the main tap.
    EXPECT_EQ(bench.accumulator->snapshot().callbacks, 32u);
}

TEST(CaptureAccumulator, SnapshotAndPeakWindow) {
    CaptureAccumulator accumulator;
    EXPECT_EQ(accumulator.snapshot(), CaptureAccumulator::Snapshot{});
    std::vector<float> a(100, 0.5f), b(100, -0.25f);
    const float* planes[] = {a.data(), b.data()};
    // Two planes of 100 frames, carrying 0.5 and -0.25.
    accumulator.record(planes, 2, 100);
    const auto snapshot = accumulator.snapshot();
    EXPECT_EQ(snapshot.callbacks, 1u);
    EXPECT_EQ(snapshot.frames, 100u);
    EXPECT_EQ(snapshot.nonZeroCallbacks, 1u);
    EXPECT_EQ(snapshot.peak, 0.5f);
    // Mean square over all 200 samples is (100·0.25 + 100·0.0625) / 200 = 0.15625; its root is
    // about 0.395.
    EXPECT_NEAR(snapshot.rms, std::sqrt((0.25 + 0.0625) / 2), 1e-9);
    std::vector<float> peaks(80, -1.0f);
    accumulator.channelPeaksAndReset(peaks.data(), 80);
    EXPECT_EQ(peaks[0], 0.5f);
    // Peaks are magnitudes, so -0.25 reads 0.25. Channels never recorded read 0, which overwrites
    // the -1 fill.
    EXPECT_EQ(peaks[1], 0.25f);
    for (std::size_t c = 2; c < 80; ++c) EXPECT_EQ(peaks[c], 0.0f) << c;
    std::fill(peaks.begin(), peaks.end(), -1.0f);
    // The first read reset the peak window, so a second read gives zeros everywhere.
    accumulator.channelPeaksAndReset(peaks.data(), 80);
    EXPECT_TRUE(std::all_of(peaks.begin(), peaks.end(), [](float v) { return v == 0.0f; }));
    EXPECT_EQ(accumulator.snapshot().callbacks, 1u);  // totals never clear
}
