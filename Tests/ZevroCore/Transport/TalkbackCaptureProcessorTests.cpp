/*
 * Tests TalkbackCaptureConfiguration's acceptance rules and TalkbackCaptureProcessor, which takes
 * one chosen channel from mono or planar blocks, converts it from the input rate to the output
 * rate when the two differ, and writes it to a RingBridge. The constructor throws Failure for a
 * bad shape or for converter trouble. After construction, the first fault in a write or a tap
 * check makes that call return false and leaves the processor unhealthy for good. Snapshot reports
 * health, input frames, output frames and failures. Converter faults are injected through the
 * platform AudioConverter hooks, and heapOperationsInRealtime checks that the write path allocates
 * nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "Platform/AudioEngine/AudioConverter.h"
#include "Support/RealtimeAssertions.h"
#include "ZevroCore/Transport/TalkbackCaptureConfiguration.h"
#include "ZevroCore/Transport/TalkbackCaptureProcessor.h"

using namespace zevro;
using testing_support::heapOperationsInRealtime;
using Failure = TalkbackCaptureProcessor::Failure;
using FailureCase = TalkbackCaptureProcessor::FailureCase;

namespace {

// Each test gets a fresh ring sized to the processor's own ring capacity.
std::shared_ptr<RingBridge> talkbackRing() { return RingBridge::create(TalkbackCaptureProcessor::ringCapacity); }

// first offsets the phase, so consecutive blocks join into one unbroken tone.
std::vector<float> sine(std::int64_t frames, double rate, std::int64_t first = 0) {
    std::vector<float> samples(static_cast<std::size_t>(frames));
    for (std::int64_t i = 0; i < frames; ++i) {
        samples[static_cast<std::size_t>(i)] = static_cast<float>(0.5 * std::sin(2 * M_PI * 440.0 * (first + i) / rate));
    }
    return samples;
}

std::vector<float> drain(RingBridge& ring) {
    std::vector<float> out(static_cast<std::size_t>(ring.snapshot().availableNow));
    if (!out.empty()) ring.read(out.data(), static_cast<std::int64_t>(out.size()));
    return out;
}

// Builds a processor only to see which FailureCase its constructor throws; if nothing is thrown
// the test fails and conversionFailed is returned so the caller still has a value to compare.
FailureCase failureOf(double in, double out, std::int64_t capacity, std::int64_t channel) {
    try {
        TalkbackCaptureProcessor processor(in, out, talkbackRing(), capacity, channel);
    } catch (const Failure& failure) {
        return failure.which();
    }
    ADD_FAILURE() << "no failure";
    return FailureCase::conversionFailed;
}

// Sets converter faults for its scope and clears them on destruction, so injected faults never
// outlast the block that made them.
struct ConverterFaults {
    explicit ConverterFaults(platform::AudioConverterFaults faults) { platform::AudioConverter::setFaults(faults); }
    ~ConverterFaults() { platform::AudioConverter::setFaults({}); }
};

}  // namespace

TEST(TalkbackCaptureConfiguration, AcceptsOnlyOneRenderChannelAValidChannelAndRate) {
    struct Case {
        TalkbackCaptureConfiguration configuration;
        std::int64_t device, tap, render;
        bool accepted;
    } cases[] = {
        {{0, 48000}, 2, 2, 1, true},       {{0, 48000}, 2, 2, 2, false},  {{64, 48000}, 128, 128, 1, false},
        {{2, 48000}, 2, 8, 1, false},      {{2, 48000}, 8, 2, 1, false},  {{0, 7999}, 2, 2, 1, false},
        {{0, 384000}, 2, 2, 1, true},      {{-1, 48000}, 2, 2, 1, false},
        {{0, std::numeric_limits<double>::quiet_NaN()}, 2, 2, 1, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.configuration.accepts(c.device, c.tap, c.render), c.accepted)
            << c.configuration.channel << " " << c.configuration.outputRate << " " << c.render;
    }
}

TEST(TalkbackCaptureProcessor, RefusesShapesAtConstruction) {
    // Capacity 0 and capacity 4097 are refused, while 4096 is accepted.
    EXPECT_EQ(failureOf(48000, 48000, 0, 0), FailureCase::invalidFormat);
    EXPECT_EQ(failureOf(48000, 48000, 4097, 0), FailureCase::invalidFormat);
    // An input rate of 400000 and a channel of 64 are refused just as the configuration refuses
    // them.
    EXPECT_EQ(failureOf(400000, 48000, 4096, 0), FailureCase::invalidFormat);
    EXPECT_EQ(failureOf(48000, 48000, 4096, 64), FailureCase::invalidFormat);
    {
        ConverterFaults faults({.creationFails = true});
        // Differing rates need a converter, so failing to create one gives converterUnavailable.
        EXPECT_EQ(failureOf(44100, 48000, 4096, 0), FailureCase::converterUnavailable);
    }
    ConverterFaults faults({.conversionFails = true});
    // A conversion fault is reported by the constructor too, as conversionFailed.
    EXPECT_EQ(failureOf(44100, 48000, 4096, 0), FailureCase::conversionFailed);
}

TEST(TalkbackCaptureProcessor, EqualRatesCopyWithNonFiniteSamplesZeroed) {
    auto ring = talkbackRing();
    TalkbackCaptureProcessor processor(48000, 48000, ring, 4096, 0);
    // With equal rates no converter is made and samples are copied.
    EXPECT_FALSE(processor.hasConverter());
    std::vector<float> block = sine(512, 48000);
    block[3] = std::numeric_limits<float>::quiet_NaN();
    block[7] = -std::numeric_limits<float>::infinity();
    // NaN and negative infinity come out as zero; the write does no heap work.
    EXPECT_EQ(heapOperationsInRealtime([&] { EXPECT_TRUE(processor.writeMono(block.data(), 512)); }), 0u);
    const auto out = drain(*ring);
    ASSERT_EQ(out.size(), 512u);
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i], (i == 3 || i == 7) ? 0.0f : block[i]) << i;
    }
    // Fields run healthy, input frames, output frames, failures: 512 frames in, 512 out, no
    // failures.
    EXPECT_EQ(processor.snapshot(), (TalkbackCaptureProcessor::Snapshot{true, 512, 512, 0}));
    // A zero-frame write succeeds and adds nothing to the counts.
    EXPECT_TRUE(processor.writeMono(block.data(), 0));
    EXPECT_EQ(processor.snapshot().inputFrames, 512u);
}

TEST(TalkbackCaptureProcessor, ConvertsContinuouslyFrom44100To48000WithoutAllocating) {
    auto ring = talkbackRing();
    TalkbackCaptureProcessor processor(44100, 48000, ring, 4096, 1);
    // 4,523 output slots leave room above the roughly 4,458 frames that a 4,096-frame block yields
    // at 48000/44100.
    EXPECT_EQ(processor.outputCapacity(), 4523);
    std::int64_t produced = 0;
    std::vector<float> out;
    std::uint64_t allocations = 0;
    for (int block = 0; block < 44; ++block) {
        const auto samples = sine(1024, 44100, block * 1024);
        std::vector<float> silent(1024, 0.0f);
        // Only plane 1 carries the tone, so output proves the processor reads the chosen channel
        // and ignores the silent plane.
        const float* planes[] = {silent.data(), samples.data()};
        // Allocation counts are summed across all 44 blocks and must stay zero.
        allocations += heapOperationsInRealtime([&] { EXPECT_TRUE(processor.writePlanar(planes, 2, 1024)); });
        const auto chunk = drain(*ring);
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    EXPECT_EQ(allocations, 0u);
    produced = static_cast<std::int64_t>(out.size());
    const auto snapshot = processor.snapshot();
    EXPECT_TRUE(snapshot.healthy);
    EXPECT_EQ(snapshot.inputFrames, 44u * 1024u);
    EXPECT_EQ(snapshot.outputFrames, static_cast<std::uint64_t>(produced));
    // About 48,000 out for every 44,100 in (the filter holds back a little).
    EXPECT_NEAR(static_cast<double>(produced), 44.0 * 1024.0 * 48000.0 / 44100.0, 600.0);
    // Continuous across blocks: the converted tone has no seam, so no step
    // between neighbours exceeds what a 440 Hz sine of 0.5 can do at 48 kHz.
    const double maxStep = 0.5 * 2 * M_PI * 440.0 / 48000.0 * 1.05;
    // Starting at sample 2000 skips the converter's start-up.
    for (std::size_t i = 2000; i + 1 < out.size(); ++i) {
        ASSERT_LE(std::fabs(out[i + 1] - out[i]), maxStep) << i;
    }
}

TEST(TalkbackCaptureProcessor, FirstFailureIsFinal) {
    struct Case {
        const char* name;
        std::function<bool(TalkbackCaptureProcessor&)> failing;
    } cases[] = {
        {"block longer than capacity",
         [](TalkbackCaptureProcessor& p) {
             // 4,097 frames exceed the 4,096-frame capacity.
             std::vector<float> block(4097, 0.1f);
             return p.writeMono(block.data(), 4097);
         }},
        {"channel missing from block",
         [](TalkbackCaptureProcessor& p) {
             // Two planes carry channels 0 and 1 only, while the processor reads channel 3.
             std::vector<float> a(64, 0.1f), b(64, 0.1f);
             const float* planes[] = {a.data(), b.data()};
             return p.writePlanar(planes, 2, 64);
         }},
        {"tap at another rate", [](TalkbackCaptureProcessor& p) { return p.acceptsTap(4, 44100, true, 1); }},
        {"interleaved tap", [](TalkbackCaptureProcessor& p) { return p.acceptsTap(4, 48000, true, 2); }},
        {"tap without floats", [](TalkbackCaptureProcessor& p) { return p.acceptsTap(4, 48000, false, 1); }},
    };
    // Each case drives one fault into a fresh 48 kHz processor on channel 3, then checks that the
    // failure latches: valid writes and taps are refused afterwards, the counts stay at zero, and
    // the ring is never written.
    for (const auto& c : cases) {
        auto ring = talkbackRing();
        TalkbackCaptureProcessor processor(48000, 48000, ring, 4096, 3);
        EXPECT_TRUE(processor.acceptsTap(4, 48000, true, 1)) << c.name;
        EXPECT_FALSE(c.failing(processor)) << c.name;
        EXPECT_EQ(processor.snapshot(), (TalkbackCaptureProcessor::Snapshot{false, 0, 0, 1})) << c.name;
        std::vector<float> block(256, 0.25f);
        EXPECT_FALSE(processor.writeMono(block.data(), 256)) << c.name;
        EXPECT_FALSE(processor.acceptsTap(4, 48000, true, 1)) << c.name;
        EXPECT_EQ(processor.snapshot(), (TalkbackCaptureProcessor::Snapshot{false, 0, 0, 1})) << c.name;
        EXPECT_EQ(ring->snapshot().writes, 0u) << c.name;
    }
}

TEST(TalkbackCaptureProcessor, ConversionErrorsAndEndlessOutputMarkUnhealthy) {
    // Each fault is injected only after one good block; both a conversion error and a converter
    // that never runs out of data count as one failure, and the input count keeps only the good
    // block.
    for (const auto faults : {platform::AudioConverterFaults{.conversionFails = true},
                              platform::AudioConverterFaults{.alwaysHasData = true}}) {
        auto ring = talkbackRing();
        TalkbackCaptureProcessor processor(44100, 48000, ring, 4096, 0);
        const auto block = sine(1024, 44100);
        EXPECT_TRUE(processor.writeMono(block.data(), 1024));
        ConverterFaults injected(faults);
        EXPECT_FALSE(processor.writeMono(block.data(), 1024));
        const auto snapshot = processor.snapshot();
        EXPECT_FALSE(snapshot.healthy);
        EXPECT_EQ(snapshot.failures, 1u);
        EXPECT_EQ(snapshot.inputFrames, 1024u);
    }
}
