/*
 * Tests a ring of float samples between one writer and one reader: plain writes that drop the
 * oldest unread samples on overflow, reads that never wait and zero-fill what is missing,
 * statistics snapshots, and programme writes under a channel token that keep whole frames on a
 * grid and apply channel silencing to blocks from tokens taken before the silencing. Most cases
 * run the call under test inside heapOperationsInRealtime and expect no heap operations there. Two
 * stress runs, one producer thread and one consumer, check order, dropped stretches and counters
 * without looking at the ring's indices.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "Support/RealtimeAssertions.h"
#include "ZevroCore/Transport/RingBridge.h"

using namespace zevro;

namespace {

// Large capacity for the cases that need blocks bigger than any small ring; kMain + 1'000 below is
// oversized by construction.
constexpr std::int64_t kMain = RingBridge::kProgrammeCapacity;
// Sentinel fill for destinations, distinct from 0.0f so zero fill and slots a read never touched
// can be told apart.
constexpr float kUntouched = -7.0f;

/// Samples first, first + 1, … so every position of a stream is recognisable.
std::vector<float> ramp(std::int64_t count, std::int64_t first) {
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) samples[static_cast<std::size_t>(i)] = static_cast<float>(first + i);
    return samples;
}

/// Interleaved frames whose channel k of frame f holds 64 × (f + 1) + k
/// (exact in single precision for every frame count used here).
std::vector<float> frames(std::int64_t frameCount, std::int64_t channels, std::int64_t firstFrame = 0) {
    // Example: frameCount 2, channels 2, firstFrame 0 gives 64, 65, 128, 129; the + 1 keeps every
    // sample nonzero, so silencing and zero fill always show, and channel k stays readable while k
    // is below 64.
    std::vector<float> samples;
    for (std::int64_t f = 0; f < frameCount; ++f) {
        for (std::int64_t k = 0; k < channels; ++k) samples.push_back(static_cast<float>(64 * (firstFrame + f + 1) + k));
    }
    return samples;
}

// Drains exactly what the snapshot says is unread and expects the read to deliver all of it; an
// empty ring yields an empty vector.
std::vector<float> readAll(RingBridge& ring) {
    const auto available = static_cast<std::int64_t>(ring.snapshot().availableNow);
    std::vector<float> out(static_cast<std::size_t>(available));
    // The read is skipped when nothing is stored, so a drain of an empty ring adds no read to the
    // statistics.
    if (available > 0) {
        EXPECT_EQ(ring.read(out.data(), available), available);
    }
    return out;
}

// Worked case: 16 slots, 10 unread, a 20-sample block; only the block's newest 16 (stream 15 … 30)
// fit, and both the dropped block head and the displaced unread samples count, giving 2 overruns.
TEST(RingBridge, PlainWritesKeepTheNewestSamples) {
    struct Case {
        std::string name;
        std::int64_t capacity;
        std::int64_t before;     // samples written (stream 1, 2, …) and left unread
        std::int64_t consumed;   // of those, read before the write
        std::int64_t count;      // the write under test continues the stream
        std::uint64_t overruns;
        std::uint64_t highWater;
        std::int64_t firstReadable;  // stream value of the oldest sample still readable
    };
    const std::vector<Case> cases = {
        {"a large block fits whole", kMain, 0, 0, 307'200, 0, 307'200, 1},
        {"a block larger than the ring keeps its newest part", kMain, 0, 0, kMain + 1'000, 1, kMain, 1'001},
        {"just enough unread samples are dropped", kMain, kMain - 10, 0, 100, 1, kMain, 91},
        {"oversized block over unread samples counts twice", 16, 10, 0, 20, 2, 16, 15},
        {"a write across the end of the storage", 16, 12, 12, 10, 0, 12, 13},
    };
    for (const auto& c : cases) {
        auto ring = RingBridge::create(c.capacity);
        const auto before = ramp(c.before, 1);
        ring->write(before.data(), c.before);
        // Sized at least one so data() points at storage even when nothing is consumed.
        std::vector<float> sink(static_cast<std::size_t>(std::max<std::int64_t>(c.consumed, 1)));
        ring->read(sink.data(), c.consumed);
        // The block continues the stream values, so what stays readable is one contiguous ramp
        // ending at total.
        const auto block = ramp(c.count, c.before + 1);
        // Only the write under test is measured; the setup writes and reads above may allocate
        // freely.
        const auto heap = testing_support::heapOperationsInRealtime([&] { ring->write(block.data(), c.count); });
        EXPECT_EQ(heap, 0u) << c.name;

        const auto stats = ring->snapshot();
        const std::int64_t total = c.before + c.count;
        // Writes count stored samples, capped per block at the capacity: for the 16-slot case, 10
        // + min(20, 16) = 26.
        EXPECT_EQ(stats.writes, static_cast<std::uint64_t>(c.before + std::min(c.count, c.capacity))) << c.name;
        EXPECT_EQ(stats.overruns, c.overruns) << c.name;
        EXPECT_EQ(stats.highWaterSamples, c.highWater) << c.name;
        // For kMain - 10 unread plus 100 written, 90 oldest are dropped, so stream values 91 …
        // total remain in order.
        EXPECT_EQ(readAll(*ring), ramp(total - c.firstReadable + 1, c.firstReadable)) << c.name;
    }
}

// A request longer than the capacity (1'025 against 1'024) is refused outright: it returns 0 and
// changes neither the destination nor any counter, and asking for nothing behaves the same.
TEST(RingBridge, ReadsNeverWaitAndZeroFillShortDeliveries) {
    struct Case {
        std::string name;
        std::int64_t stored;
        std::int64_t count;
        std::int64_t delivered;
        bool touched;  // destination and statistics changed at all
        std::uint64_t underruns;
    };
    const std::vector<Case> cases = {
        {"short read", 100, 512, 100, true, 1},
        {"empty ring", 0, 64, 0, true, 1},
        {"exact read", 100, 100, 100, true, 0},
        {"more than the capacity", 100, 1'025, 0, false, 0},
        {"nothing asked", 100, 0, 0, false, 0},
    };
    for (const auto& c : cases) {
        auto ring = RingBridge::create(1'024);
        const auto stored = ramp(c.stored, 1);
        ring->write(stored.data(), c.stored);
        const auto before = ring->snapshot();
        // 2'048 slots exceed every count, so a write past the requested length would hit sentinel
        // slots.
        std::vector<float> destination(2'048, kUntouched);
        // Starts at -1 so a read that never assigns the result is caught.
        std::int64_t delivered = -1;
        const auto heap =
            testing_support::heapOperationsInRealtime([&] { delivered = ring->read(destination.data(), c.count); });
        EXPECT_EQ(heap, 0u) << c.name;
        EXPECT_EQ(delivered, c.delivered) << c.name;
        const auto after = ring->snapshot();
        if (!c.touched) {
            EXPECT_EQ(after, before) << c.name;
            EXPECT_TRUE(std::all_of(destination.begin(), destination.end(), [](float s) { return s == kUntouched; }))
                << c.name;
            continue;
        }
        EXPECT_EQ(after.underruns, c.underruns) << c.name;
        // Reads count delivered samples only; the zero fill of a short read is not counted.
        EXPECT_EQ(after.reads, static_cast<std::uint64_t>(c.delivered)) << c.name;
        EXPECT_EQ(after.availableNow, static_cast<std::uint64_t>(c.stored - c.delivered)) << c.name;
        // Three regions are checked: the delivered stored prefix, zero fill up to count, and
        // untouched sentinels beyond.
        const auto end = destination.begin() + c.count;
        EXPECT_TRUE(std::equal(destination.begin(), destination.begin() + c.delivered, stored.begin())) << c.name;
        EXPECT_TRUE(std::all_of(destination.begin() + c.delivered, end, [](float s) { return s == 0.0f; })) << c.name;
        EXPECT_TRUE(std::all_of(end, destination.end(), [](float s) { return s == kUntouched; })) << c.name;
    }
}

TEST(RingBridge, SnapshotReportsTheFillLevelNow) {
    auto ring = RingBridge::create(64);
    const auto block = ramp(40, 1);
    ring->write(block.data(), 40);
    EXPECT_EQ(ring->snapshot().availableNow, 40u);
    float sink[8];
    ring->read(sink, 8);
    ring->write(block.data(), 20);
    // 40 written, 8 read, 20 more written: 60 writes, 8 reads, no overrun or underrun, and 52
    // unread, which is also the highest fill reached.
    EXPECT_EQ(ring->snapshot(), (RingBridge::Stats{60, 8, 0, 0, 52, 52}));
    ring->discardUnread();  // drops uncounted
    // Discarding empties the unread count but keeps the high water and adds no read or overrun.
    EXPECT_EQ(ring->snapshot(), (RingBridge::Stats{60, 8, 0, 0, 52, 0}));
}

// With 7 samples written, only channel counts dividing 7 (1 and 7) get a token; 0 and 65 channels
// are refused, as is a 32-channel token on a 16-slot ring.
TEST(RingBridge, ProgrammeTokensFollowTheFrameGrid) {
    auto ring = RingBridge::create(32);
    auto other = RingBridge::create(32);
    const auto seven = ramp(7, 1);
    ring->write(seven.data(), 7);

    struct Case {
        std::int64_t channels;
        bool token;
    };
    for (const auto& c : std::vector<Case>{{2, false}, {7, true}, {1, true}, {0, false}, {65, false}}) {
        EXPECT_EQ(ring->beginProgrammeWrite(c.channels).has_value(), c.token) << c.channels;
    }
    EXPECT_FALSE(RingBridge::create(16)->beginProgrammeWrite(32).has_value());  // wider than the ring
    // After discarding, a 2-channel token is granted even though 7 samples have gone through the
    // ring.
    ring->discardUnread();
    auto token = ring->beginProgrammeWrite(2);
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(token->channels, 2);

    // Misuse stores and counts nothing.
    const auto block = frames(4, 2);
    const auto untouched = ring->snapshot();
    // A token from another ring is refused even with a valid length.
    auto foreign = other->beginProgrammeWrite(2);
    EXPECT_FALSE(ring->writeProgramme(block.data(), 8, *foreign));
    EXPECT_FALSE(ring->writeProgramme(block.data(), 7, *token));  // not whole frames
    EXPECT_FALSE(ring->writeProgramme(block.data(), 0, *token));
    EXPECT_EQ(ring->snapshot(), untouched);

    EXPECT_TRUE(ring->writeProgramme(block.data(), 8, *token));
    float one = 0;
    // Reading one sample leaves the reader mid-frame; from then on programme writes and silencing
    // are refused and the statistics stay as they were.
    ring->read(&one, 1);  // the reader leaves the grid
    const auto offGrid = ring->snapshot();
    EXPECT_FALSE(ring->writeProgramme(block.data(), 8, *token));
    EXPECT_FALSE(ring->silenceUnreadChannels(0b1, 2));
    EXPECT_FALSE(ring->silenceUnreadChannels(0b1, 0));
    EXPECT_FALSE(ring->silenceUnreadChannels(0b1, 65));
    EXPECT_EQ(ring->snapshot(), offGrid);
}

TEST(RingBridge, SilencingReachesUnreadFramesAndBlocksOfOlderTokens) {
    // Steps on a 2-channel programme; the read-back rows drain the ring and
    // give the frames it must hold.
    enum class Op { take, silence, write, readBack };
    struct Step {
        Op op;
        std::uint64_t mask;   // silence
        int token;            // take: into slot; write: from slot
        std::vector<float> expected;  // readBack
    };
    // Trace with frames 64, 65, 128, 129: the first readBack holds the first write with channel 1
    // silenced in place, the old-token write with channel 1 zeroed, then two untouched new-token
    // writes; the second silencing finds the ring empty yet still succeeds, and only later writes
    // of older tokens feel it.
    const float z = 0.0f;
    const std::vector<Step> steps = {
        {Op::take, 0, 0, {}},
        {Op::write, 0, 0, {}},  // frames 1, 2 unchanged
        {Op::silence, 0b10, 0, {}},  // unread channel 1 zeroed, generation g + 1
        {Op::write, 0, 0, {}},       // old token: channel 1 zeroed in the stored copy
        {Op::take, 0, 1, {}},
        {Op::write, 0, 1, {}},       // new token: stored unchanged
        {Op::silence, 0, 0, {}},     // empty mask: nothing changes
        {Op::write, 0, 1, {}},
        {Op::readBack, 0, 0, {64, z, 128, z, 64, z, 128, z, 64, 65, 128, 129, 64, 65, 128, 129}},
        {Op::silence, 0b01, 0, {}},  // channel 0 after token 1 was taken
        {Op::write, 0, 1, {}},       // token 1 predates it: channel 0 zeroed, channel 1 kept
        {Op::write, 0, 0, {}},       // token 0 predates both
        {Op::readBack, 0, 0, {z, 65, z, 129, z, z, z, z}},
    };
    auto ring = RingBridge::create(64);
    // Two token slots, indexed by each step's token field.
    std::optional<RingBridge::ProgrammeWriteToken> tokens[2];
    const auto block = frames(2, 2);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto& step = steps[i];
        bool ok = true;
        // readBack does nothing inside the measurement; readAll runs outside it because it builds
        // a vector.
        const auto heap = testing_support::heapOperationsInRealtime([&] {
            switch (step.op) {
                case Op::take:
                    tokens[step.token] = ring->beginProgrammeWrite(2);
                    ok = tokens[step.token].has_value();
                    break;
                case Op::silence: ok = ring->silenceUnreadChannels(step.mask, 2); break;
                case Op::write: ok = ring->writeProgramme(block.data(), 4, *tokens[step.token]); break;
                case Op::readBack: break;
            }
        });
        EXPECT_EQ(heap, 0u) << "step " << i;
        // Every step must succeed, including the silence with an empty mask and the silence on a
        // drained ring.
        EXPECT_TRUE(ok) << "step " << i;
        if (step.op == Op::readBack) {
            EXPECT_EQ(readAll(*ring), step.expected) << "step " << i;
        }
    }
}

TEST(RingBridge, SilencingFollowsFramesAcrossTheEndOfTheStorage) {
    // 3 channels do not divide 8 slots, so frames straddle the end of the
    // storage both when unread samples are silenced and when a block of an
    // older token is stored.
    auto ring = RingBridge::create(8);
    // The token is taken before the silencing, so it counts as older when the third block is
    // stored.
    auto token = ring->beginProgrammeWrite(3);
    ASSERT_TRUE(token);
    const auto first = frames(2, 3, 0);
    ASSERT_TRUE(ring->writeProgramme(first.data(), 6, *token));
    EXPECT_EQ(readAll(*ring), first);

    // Frame values 192 … 194 and 256 … 258; slot 7 and slot 0 carry channels 1 and 2 of the first
    // frame across the wrap.
    const auto second = frames(2, 3, 2);  // running indices 6 … 11: slots 6, 7, 0 … 3
    ASSERT_TRUE(ring->writeProgramme(second.data(), 6, *token));
    const auto third = frames(2, 3, 4);   // running indices 12 … 17: slots 4 … 7, 0, 1
    bool silenced = false, stored = false;
    const auto heap = testing_support::heapOperationsInRealtime([&] {
        silenced = ring->silenceUnreadChannels(0b110, 3);
    });
    EXPECT_EQ(heap, 0u);
    ASSERT_TRUE(silenced);
    // Mask 0b110 zeroes channels 1 and 2 of both unread frames, including the pair that straddles
    // the wrap.
    EXPECT_EQ(readAll(*ring), (std::vector<float>{192, 0, 0, 256, 0, 0}));
    EXPECT_EQ(testing_support::heapOperationsInRealtime(
                  [&] { stored = ring->writeProgramme(third.data(), 6, *token); }),
              0u);
    ASSERT_TRUE(stored);
    // The older token's block is stored with the same two channels zeroed.
    EXPECT_EQ(readAll(*ring), (std::vector<float>{320, 0, 0, 384, 0, 0}));
}

// Worked case: 16 slots, 3 channels, 4 frames (12 samples) unread, then 2 frames (6) more: 18
// exceed 16 by 2, the drop rounds up to one whole frame, so frames 1 … 5 remain with one overrun.
TEST(RingBridge, ProgrammeOverflowKeepsTheReaderOnTheGrid) {
    struct Case {
        std::string name;
        std::int64_t capacity;
        std::int64_t channels;
        std::int64_t framesBefore;
        std::int64_t framesWritten;
        std::uint64_t overruns;
        std::int64_t firstFrame;  // zero-based frame of the stream read first
        std::int64_t framesReadable;
    };
    const std::vector<Case> cases = {
        {"an oversized 6-channel block keeps the newest whole frames", kMain, 6, 0, 174'763, 1, 1, 174'762},
        {"a drop rounds up to the next frame", 16, 3, 4, 2, 1, 1, 5},
        {"a full ring of whole frames", 16, 4, 3, 1, 0, 0, 4},
    };
    for (const auto& c : cases) {
        auto ring = RingBridge::create(c.capacity);
        const auto before = frames(c.framesBefore, c.channels);
        // The block continues the frame numbering, so the readable frames form one contiguous run.
        const auto block = frames(c.framesWritten, c.channels, c.framesBefore);
        auto token = ring->beginProgrammeWrite(c.channels);
        ASSERT_TRUE(token) << c.name;
        if (c.framesBefore > 0) {
            ASSERT_TRUE(ring->writeProgramme(before.data(), c.framesBefore * c.channels, *token)) << c.name;
        }
        bool ok = false;
        const auto heap = testing_support::heapOperationsInRealtime(
            [&] { ok = ring->writeProgramme(block.data(), c.framesWritten * c.channels, *token); });
        EXPECT_EQ(heap, 0u) << c.name;
        EXPECT_TRUE(ok) << c.name;
        EXPECT_EQ(ring->snapshot().overruns, c.overruns) << c.name;
        // In the 6-channel case the block exceeds the ring; whole frames that fit are kept, frame
        // 0 is dropped and reading starts at frame 1.
        EXPECT_EQ(readAll(*ring), frames(c.framesReadable, c.channels, c.firstFrame)) << c.name;
        // A fresh token for the same width is still granted, so the overflow left the writer on
        // the frame grid.
        EXPECT_TRUE(ring->beginProgrammeWrite(c.channels).has_value()) << c.name;
    }
}

TEST(RingBridge, ControlCallsAllocateNothing) {
    auto ring = RingBridge::create(kMain);
    const auto block = frames(512, 8);
    auto token = ring->beginProgrammeWrite(8);
    ASSERT_TRUE(token);
    ASSERT_TRUE(ring->writeProgramme(block.data(), 4'096, *token));
    const auto heap = testing_support::heapOperationsInRealtime([&] {
        // Mask 0xF0 silences channels 4 … 7 of the 512 unread 8-channel frames.
        ring->silenceUnreadChannels(0xF0, 8);
        ring->snapshot();
        ring->discardUnread();
    });
    EXPECT_EQ(heap, 0u);
}

TEST(RingBridgeDeathTest, CapacityMustBeAPositivePowerOfTwo) {
    for (std::int64_t capacity : {std::int64_t{0}, std::int64_t{-8}, std::int64_t{1'000}}) {
        // Zero, negative and non-power-of-two capacities each abort with a message containing
        // "power of two".
        EXPECT_DEATH(RingBridge::create(capacity), "power of two") << capacity;
    }
}

// One producer and one consumer at full speed on a small ring, so overruns
// and underruns both happen; a checker that knows nothing of the ring's
// indices verifies that what arrives is the produced stream in order, minus
// only dropped stretches, and that short reads are zero-filled.
void runStress(std::int64_t channels) {
    // 4'096 slots against blocks of up to 256 frames and reads of up to 300 frames, so both
    // overruns and underruns occur.
    constexpr std::int64_t kCapacity = 4'096;
    constexpr std::int64_t kFramesTotal = 3'000'000;
    // The deadline bounds run time; kFramesTotal bounds the stream when the machine is fast.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    auto ring = RingBridge::create(kCapacity);
    std::atomic<bool> producing{true};
    std::atomic<bool> refused{false};

    std::thread producer([&] {
        std::vector<float> block(static_cast<std::size_t>(256 * channels));
        std::int64_t frame = 0;
        std::uint32_t seed = 17;
        while (frame < kFramesTotal && std::chrono::steady_clock::now() < deadline) {
            // Linear congruential step; the top byte gives a block of 1 … 256 frames, which fits
            // the 256-frame buffer.
            seed = seed * 1'664'525u + 1'013'904'223u;
            const std::int64_t n = std::min<std::int64_t>(1 + (seed >> 24) % 256, kFramesTotal - frame);
            for (std::int64_t f = 0; f < n; ++f) {
                for (std::int64_t k = 0; k < channels; ++k) {
                    // Frame numbers from 1, so zero fill can never pass as audio;
                    // carried as bit patterns, which the ring only copies.
                    block[static_cast<std::size_t>(f * channels + k)] =
                        std::bit_cast<float>(static_cast<std::uint32_t>((frame + f + 1) * 64 + k));
                }
            }
            // One channel uses plain writes; wider streams take a fresh token per block, and any
            // refusal is recorded and stops the producer.
            if (channels == 1) {
                ring->write(block.data(), n);
            } else {
                auto token = ring->beginProgrammeWrite(channels);
                if (!token || !ring->writeProgramme(block.data(), n * channels, *token)) {
                    refused = true;
                    break;
                }
            }
            frame += n;
            std::this_thread::yield();  // let the consumer interleave; no timing involved
        }
        producing = false;
    });

    std::vector<float> destination(static_cast<std::size_t>(300 * channels));
    std::int64_t lastFrame = 0, deliveredFrames = 0, gaps = 0;
    bool inOrder = true, zeroFilled = true;
    std::uint32_t seed = 99;
    // Decodes each sample into frame and channel: the channel must match its position in the
    // frame, a channel 0 sample starts a frame later than the last, and the rest must belong to
    // that same frame.
    auto consume = [&](std::int64_t frameCount) {
        const std::int64_t asked = frameCount * channels;
        const std::int64_t n = ring->read(destination.data(), asked);
        // A delivery that is not whole frames would break the position check below, so it fails
        // the order check too.
        if (n % channels != 0) inOrder = false;
        for (std::int64_t i = 0; i < n; ++i) {
            const auto value = static_cast<std::int64_t>(std::bit_cast<std::uint32_t>(destination[static_cast<std::size_t>(i)]));
            const std::int64_t frame = value / 64, k = value % 64;
            if (k != i % channels) inOrder = false;
            if (k == 0) {
                if (frame <= lastFrame) inOrder = false;
                // Example: lastFrame 10 and the next frame 14 adds 3 dropped frames.
                gaps += frame - lastFrame - 1;
                lastFrame = frame;
                ++deliveredFrames;
            } else if (frame != lastFrame) {
                inOrder = false;
            }
        }
        // Everything between the delivered count and the requested count must be zero fill.
        for (std::int64_t i = n; i < asked; ++i) zeroFilled = zeroFilled && destination[static_cast<std::size_t>(i)] == 0.0f;
        return n;
    };
    while (producing.load()) {
        seed = seed * 1'664'525u + 1'013'904'223u;
        // Asks for 1 … 300 frames, within the destination's 300 frames.
        consume(1 + (seed >> 24) % 300);
        std::this_thread::yield();
    }
    producer.join();
    // After the producer ends, drains until a read delivers nothing.
    while (consume(300) > 0) {
    }

    const auto stats = ring->snapshot();
    EXPECT_FALSE(refused.load());
    EXPECT_TRUE(inOrder);
    EXPECT_TRUE(zeroFilled);
    EXPECT_GT(deliveredFrames, 0);
    // Every produced frame was delivered or dropped, and the last one arrived.
    EXPECT_EQ(deliveredFrames + gaps, lastFrame);
    // Blocks never exceed the capacity, so every produced sample counts as a write, up to the last
    // frame.
    EXPECT_EQ(stats.writes, static_cast<std::uint64_t>(lastFrame * channels));
    EXPECT_EQ(stats.reads, static_cast<std::uint64_t>(deliveredFrames * channels));
    // Skipped frames appear exactly when the ring reports overruns.
    EXPECT_EQ(gaps > 0, stats.overruns > 0);
    EXPECT_EQ(stats.availableNow, 0u);
}

TEST(RingBridge, StressPlainSingleProducerSingleConsumer) { runStress(1); }

// Six channels do not divide 4'096 slots, so programme frames straddle the end of the storage.
TEST(RingBridge, StressProgrammeSingleProducerSingleConsumer) { runStress(6); }

}  // namespace
