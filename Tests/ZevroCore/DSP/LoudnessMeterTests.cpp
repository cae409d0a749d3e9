/*
 * Tests the loudness meter against the conformance tones, against the libebur128 reference meter,
 * and against edge cases such as silence, resets, non-finite samples, channel lists, thread
 * changes and heap use. Most tests build a meter, call setChannels with a channel/weight list and
 * a rate, push tone produced by feedTone through processInterleaved or process, and then compare
 * fields of snapshot() with expected values. Conformance and reference cases are described as data
 * (Signal, Expect, ReferenceCase) and run in a loop, so adding a case needs no new test body.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <ebur128.h>

#include "LoudnessToneFeed.h"
#include "Support/LaneRegisterWidths.h"
#include "Support/RealtimeAssertions.h"
#include "ZevroCore/DSP/LoudnessMeter.h"

using namespace zevro;
using testing_support::allChannels;
using testing_support::feedTone;
using testing_support::heapOperationsInRealtime;
using testing_support::ToneSegment;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Value a reading holds when nothing has been measured; the tests compare against it with exact
// equality.
constexpr float kNone = -std::numeric_limits<float>::infinity();

// Picks one field of a LoudnessSnapshot so that table rows can name the reading they check; nameOf
// relies on this order.
enum class Reading { momentary, shortTerm, integrated, range, truePeak, samplePeak };

// A value outside the enum falls through the switch to NaN, which fails the isfinite check in
// MeetsConformanceCases.
float readingOf(const LoudnessSnapshot& s, Reading reading) {
    switch (reading) {
        case Reading::momentary: return s.momentary;
        case Reading::shortTerm: return s.shortTerm;
        case Reading::integrated: return s.integrated;
        case Reading::range: return s.range;
        case Reading::truePeak: return s.truePeakDBTP;
        case Reading::samplePeak: return s.samplePeakDBFS;
    }
    return std::numeric_limits<float>::quiet_NaN();
}

// Indexes the array by enumerator value, so the names must stay in the same order as Reading.
const char* nameOf(Reading reading) {
    static const char* names[] = {"momentary", "shortTerm", "integrated", "range", "truePeak", "samplePeak"};
    return names[static_cast<int>(reading)];
}

// Lists channels 0 to channels-1, each with weight 1; for example 2 gives {{0,1},{1,1}}.
std::vector<LoudnessMeter::ChannelWeight> unitWeights(int channels) {
    std::vector<LoudnessMeter::ChannelWeight> list;
    for (int c = 0; c < channels; ++c) list.push_back({c, 1.0f});
    return list;
}

// One check on a snapshot: the reading must lie in [value - below, value + above], and the window
// may be lopsided (true peak allows 0.4 under but only 0.2 over).
struct Expect {
    Reading reading;
    double value;
    double below;  // allowed distance under the value
    double above;  // allowed distance over the value
};

// Test programme: a sine of freq and starting phase, played as consecutive segments whose
// per-channel levels are given in dBFS.
struct Signal {
    std::string name;
    int channels = 2;
    std::vector<float> weights;  // empty: 1.0 each
    double rate = 48'000.0;
    double freq = 1000.0;
    double phase = 0.0;
    std::vector<ToneSegment> segments;
};

// Starts from unit weights and overwrites the first signal.weights.size() entries, so a short or
// empty weights vector leaves the remaining channels at 1.0.
std::vector<LoudnessMeter::ChannelWeight> weightsOf(const Signal& signal) {
    auto list = unitWeights(signal.channels);
    for (std::size_t c = 0; c < signal.weights.size(); ++c) list[c].weight = signal.weights[c];
    return list;
}

// Runs a signal through a fresh meter in pieces of `piece` frames (4 800 by default, one 100 ms
// block at 48 kHz) and returns the final snapshot.
LoudnessSnapshot measure(const Signal& signal, std::int64_t piece = 4'800) {
    LoudnessMeter meter(signal.channels);
    const auto list = weightsOf(signal);
    meter.setChannels(list, signal.rate);
    // The reset comes after setChannels, so the measurement starts from an empty state under the
    // new configuration.
    meter.reset();
    feedTone(signal.channels, signal.rate, signal.freq, signal.phase, signal.segments, piece,
             [&](const float* samples, std::int64_t frames) {
                 meter.processInterleaved(samples, frames, signal.channels);
             });
    return meter.snapshot();
}

struct ConformanceCase {
    Signal signal;
    std::vector<Expect> expects;
};

// Builds the conformance table: the 3341-named cases at each rate in `rates`, then range and peak
// cases at fixed rates.
std::vector<ConformanceCase> conformanceCases() {
    const auto stereo = [](double level, double seconds) { return allChannels(2, level, seconds); };
    // Momentary, short-term and integrated all within ±0.1 of one level, for steady tones where
    // the three agree.
    const auto msi = [](double value) {
        return std::vector<Expect>{{Reading::momentary, value, 0.1, 0.1},
                                   {Reading::shortTerm, value, 0.1, 0.1},
                                   {Reading::integrated, value, 0.1, 0.1}};
    };
    const auto integrated = [](double value, double tolerance) {
        return std::vector<Expect>{{Reading::integrated, value, tolerance, tolerance}};
    };
    const auto range = [](double value) { return std::vector<Expect>{{Reading::range, value, 1.0, 1.0}}; };
    const auto peaks = [](double level) {
        // A tone at fs/4 with a 45° phase is only sampled at ±sin(π/4) of its amplitude, so the
        // sample peak sits 20·log10(0.7071) ≈ −3.01 dB under the true peak; at level −1 that is
        // about −4.01 dBFS.
        const double samplePeak = level + 20.0 * std::log10(std::sin(kPi / 4.0));
        return std::vector<Expect>{{Reading::truePeak, level, 0.4, 0.2},
                                   {Reading::samplePeak, samplePeak, 0.01, 0.01}};
    };
    // Each level becomes 20 s of stereo tone, so {-20, -30} yields 40 s with a 10 dB step, which
    // the range check expects as 10 LU.
    const auto tenLevels = [&](std::vector<double> levels) {
        std::vector<ToneSegment> segments;
        for (double level : levels) segments.push_back(stereo(level, 20.0));
        return segments;
    };
    const auto quarterRate = [&](double level, double rate) {
        // Frequency is rate/4, so each period spans exactly four samples, all landing at 45°
        // offsets from the crests.
        return Signal{"fs/4 at 45°", 2, {}, rate, rate * 0.25, kPi / 4.0, {stereo(level, 5.0)}};
    };
    // Every rate triples the minutes a sanitizer run spends here; the cases stay the same.
#ifdef ZEVRO_SANITIZED
    const std::vector<double> rates = {48'000.0};
#else
    const std::vector<double> rates = {44'100.0, 48'000.0, 96'000.0};
#endif
    std::vector<ConformanceCase> cases;
    for (double rate : rates) {
        // Suffix such as " @44100" keeps failure messages apart for the same case at different
        // rates.
        const std::string at = " @" + std::to_string(static_cast<int>(rate));
        const auto tone = [&](std::string name, int channels, std::vector<float> weights,
                              std::vector<ToneSegment> segments) {
            // Rebuilds a Signal at the current loop rate with a 1 kHz, zero-phase tone; the lambda
            // captures `rate` and `at` by reference, so it is only valid inside this iteration.
            return Signal{std::move(name) + at, channels, std::move(weights), rate, 1000.0, 0.0, std::move(segments)};
        };
        const std::vector<ConformanceCase> tech3341 = {
            {tone("3341 case 1", 2, {}, {stereo(-23, 20)}), msi(-23)},
            {tone("3341 case 1 left only", 2, {}, {ToneSegment{{-23.0, std::nullopt}, 20}}), integrated(-26, 0.1)},
            {tone("3341 case 2", 2, {}, {stereo(-33, 20)}), msi(-33)},
            {tone("3341 case 3", 2, {}, {stereo(-36, 10), stereo(-23, 60), stereo(-36, 10)}), integrated(-23, 0.1)},
            {tone("3341 case 4", 2, {},
                  {stereo(-72, 10), stereo(-36, 10), stereo(-23, 60), stereo(-36, 10), stereo(-72, 10)}),
             integrated(-23, 0.1)},
            {tone("3341 case 5", 2, {}, {stereo(-26, 20), stereo(-20, 20.1), stereo(-26, 20)}), integrated(-23, 0.1)},
            {tone("3341 case 6", 5, {1.0f, 1.0f, 1.0f, 1.41f, 1.41f},
                  {ToneSegment{{-28.0, -28.0, -24.0, -30.0, -30.0}, 20}}),
             integrated(-23, 0.1)},
        };
        cases.insert(cases.end(), tech3341.begin(), tech3341.end());
    }
    // Rows are constructed once at 48 kHz, apart from the 44.1 kHz and 96 kHz peak rows, so they
    // do not multiply with `rates`.
    const std::vector<ConformanceCase> others = {
        {{"3342 case 1", 2, {}, 48'000.0, 1000.0, 0.0, tenLevels({-20, -30})}, range(10)},
        {{"3342 case 2", 2, {}, 48'000.0, 1000.0, 0.0, tenLevels({-20, -15})}, range(5)},
        {{"3342 case 3", 2, {}, 48'000.0, 1000.0, 0.0, tenLevels({-40, -20})}, range(20)},
        {{"3342 case 4", 2, {}, 48'000.0, 1000.0, 0.0, tenLevels({-50, -35, -20, -35, -50})}, range(15)},
        {quarterRate(-6, 48'000.0), peaks(-6)},
        {quarterRate(-1, 48'000.0), peaks(-1)},
        {quarterRate(-1, 44'100.0), peaks(-1)},
        {quarterRate(-3, 96'000.0), peaks(-3)},
        {quarterRate(0, 48'000.0), peaks(0)},
        {{"997 Hz full scale", 1, {}, 48'000.0, 997.0, 0.0, {allChannels(1, 0, 1)}},
         {{Reading::truePeak, 0.0, 0.1, 0.1}}},
    };
    cases.insert(cases.end(), others.begin(), others.end());
    return cases;
}

// Every Expect is checked three times (finite, lower bound, upper bound), and each message names
// the case and the reading so that one failing row is easy to find.
TEST(LoudnessMeter, MeetsConformanceCases) {
    for (const ConformanceCase& c : conformanceCases()) {
        const LoudnessSnapshot snapshot = measure(c.signal);
        for (const Expect& e : c.expects) {
            const double reading = readingOf(snapshot, e.reading);
            EXPECT_TRUE(std::isfinite(reading)) << c.signal.name << " " << nameOf(e.reading);
            EXPECT_GE(reading, e.value - e.below) << c.signal.name << " " << nameOf(e.reading);
            EXPECT_LE(reading, e.value + e.above) << c.signal.name << " " << nameOf(e.reading);
        }
    }
}

TEST(LoudnessMeter, KWeightingAt48kHzMatchesNormativeCoefficients) {
    // Returns a pair of biquad stages; the table below lists b0, b1, b2, a1, a2 for the first
    // stage, then for the second.
    const auto [stage1, stage2] = LoudnessMeter::kWeightingCoefficients(48'000.0);
    const double expected[10] = {1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
                                 0.73248077421585, 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};
    const double actual[10] = {stage1.b0, stage1.b1, stage1.b2, stage1.a1, stage1.a2,
                               stage2.b0, stage2.b1, stage2.b2, stage2.a1, stage2.a2};
    // A tolerance of 1e-6 lets the design computed at runtime differ from the listed constants in
    // the last digits.
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-6) << i;
    // A rate not above zero means 48 kHz; other rates change the design.
    EXPECT_EQ(LoudnessMeter::kWeightingCoefficients(0.0), LoudnessMeter::kWeightingCoefficients(48'000.0));
    // Only the first stage is compared at 44.1 kHz: it must differ from the 48 kHz design.
    EXPECT_NE(LoudnessMeter::kWeightingCoefficients(44'100.0).first, stage1);
}

// The integrated reading is checked after each appended step, so the expectations accumulate over
// the whole history.
TEST(LoudnessMeter, GatesExcludeSilenceAndQuietPassagesButKeepNearOnes) {
    // One meter, no reset between steps: each step appends 20 s of stereo tone.
    struct Step {
        double level;
        double expected;
        double tolerance;
    };
    const Step steps[] = {
        {-23, -23, 0.1},
        {-90, -23, 0.1},       // below the absolute gate
        {-40, -23, 0.1},       // 17 LU under: the relative gate excludes it
        {-31, -25.37138, 0.2}  // 8 LU under: included in the power mean
    };
    LoudnessMeter meter(2);
    const auto list = unitWeights(2);
    meter.setChannels(list, 48'000.0);
    for (const Step& step : steps) {
        feedTone(2, 48'000.0, 1000.0, 0.0, {allChannels(2, step.level, 20)}, 4'800,
                 [&](const float* samples, std::int64_t frames) { meter.processInterleaved(samples, frames, 2); });
        EXPECT_NEAR(meter.snapshot().integrated, step.expected, step.tolerance) << step.level;
    }
}

// Each loud/quiet pair lasts 1.34 + 1.66 = 3.0 s, the short-term window length, so any window
// ending at a segment boundary holds one loud and one quiet segment: (1.34·0.01 + 1.66·0.001)/3 ≈
// 0.00502, which is −23.0.
TEST(LoudnessMeter, ShortTermHoldsThroughAlternatingLevels) {
    for (double rate : {44'100.0, 48'000.0, 96'000.0}) {
        LoudnessMeter meter(2);
        const auto list = unitWeights(2);
        meter.setChannels(list, rate);
        double elapsed = 0.0;
        int checks = 0;
        for (int k = 0; k < 10; ++k) {
            const bool loud = k % 2 == 0;
            const double seconds = loud ? 1.34 : 1.66;
            feedTone(2, rate, 1000.0, 0.0, {allChannels(2, loud ? -20.0 : -30.0, seconds)}, 4'800,
                     [&](const float* samples, std::int64_t frames) { meter.processInterleaved(samples, frames, 2); });
            elapsed += seconds;
            // The first full window closes after k = 1, so 9 of the 10 segment ends are checked,
            // which the count after the loop confirms.
            if (elapsed < 3.0) continue;
            ++checks;
            EXPECT_NEAR(meter.snapshot().shortTerm, -23.0, 0.1) << "after " << elapsed << " s at " << rate;
        }
        EXPECT_EQ(checks, 9) << rate;
    }
}

TEST(LoudnessMeter, SnapshotBeforeFirstBlockAndAfterResetIsEmpty) {
    LoudnessMeter meter(2);
    const auto list = unitWeights(2);
    meter.setChannels(list, 48'000.0);
    const LoudnessSnapshot empty;
    EXPECT_EQ(meter.snapshot(), empty);

    // 4 799 frames is one short of a 4 800-frame block at 48 kHz, so no block completes yet.
    std::vector<float> loud(2 * 4'799, 0.5f);
    meter.processInterleaved(loud.data(), 4'799, 2);
    LoudnessSnapshot partial = meter.snapshot();
    EXPECT_EQ(partial.blocks, 0);
    EXPECT_EQ(partial.momentary, kNone);
    EXPECT_EQ(partial.shortTerm, kNone);
    EXPECT_EQ(partial.integrated, kNone);
    EXPECT_EQ(partial.range, 0.0f);
    EXPECT_EQ(partial.momentaryMax, kNone);
    EXPECT_EQ(partial.shortTermMax, kNone);
    // The sample peak is updated per sample, even before the first block, so it already reads
    // 20·log10(0.5) ≈ −6.02 dBFS.
    EXPECT_NEAR(partial.samplePeakDBFS, 20.0 * std::log10(0.5), 1e-4);

    feedTone(2, 48'000.0, 1000.0, 0.0, {allChannels(2, -10, 5)}, 4'800,
             [&](const float* samples, std::int64_t frames) { meter.processInterleaved(samples, frames, 2); });
    ASSERT_GT(meter.snapshot().blocks, 0);
    meter.reset();
    // After reset every field matches a default-constructed snapshot, not only the loudness
    // readings.
    EXPECT_EQ(meter.snapshot(), empty);
}

// Forty all-zero blocks count as blocks and as measured blocks, yet every loudness and peak field
// keeps its default.
TEST(LoudnessMeter, DigitalSilenceCountsBlocksButReadsNothing) {
    LoudnessMeter meter(2);
    const auto list = unitWeights(2);
    meter.setChannels(list, 48'000.0);
    std::vector<float> silence(2 * 4'800, 0.0f);
    for (int i = 0; i < 40; ++i) meter.processInterleaved(silence.data(), 4'800, 2);
    LoudnessSnapshot expected;
    expected.blocks = 40;
    expected.measuredBlocks = 40;
    EXPECT_EQ(meter.snapshot(), expected);
}

// The block is rate × 0.1 frames, and a non-positive rate falls back to 48 kHz (4 800 frames);
// feeding one frame short and then the last frame shows exactly where the first block ends.
TEST(LoudnessMeter, BlockLengthFollowsTheRate) {
    struct Row {
        double rate;
        std::int64_t blockLen;
    };
    const Row rows[] = {{44'100.0, 4'410}, {48'000.0, 4'800}, {96'000.0, 9'600}, {22'050.0, 2'205},
                        {0.0, 4'800},      {-1.0, 4'800}};
    for (const Row& row : rows) {
        LoudnessMeter meter(1);
        const auto list = unitWeights(1);
        meter.setChannels(list, row.rate);
        std::vector<float> samples(static_cast<std::size_t>(row.blockLen), 0.25f);
        // The temporary vector of channel pointers lives until the end of the full expression,
        // which covers the call.
        meter.process(std::vector<const float*>{samples.data()}.data(), row.blockLen - 1, 1);
        EXPECT_EQ(meter.snapshot().blocks, 0) << row.rate;
        meter.process(std::vector<const float*>{samples.data()}.data(), 1, 1);
        EXPECT_EQ(meter.snapshot().blocks, 1) << row.rate;
    }
}

// A −23 dBFS tone on channel 1 of 4 is measured while the list passed to setChannels varies:
// entries out of [0, 4) are dropped, and a repeated channel keeps its first weight and counts
// once.
TEST(LoudnessMeter, ChannelListKeepsFirstOccurrenceOfEachValidChannel) {
    using List = std::vector<LoudnessMeter::ChannelWeight>;
    struct Row {
        const char* name;
        List list;
        double expected;  // −23 dBFS tone on channel 1 alone reads −26 LUFS at weight 1
    };
    const Row rows[] = {
        {"out of range", {{70, 1.0f}, {1, 1.0f}}, -26.0},
        {"negative", {{-1, 1.0f}, {1, 1.0f}}, -26.0},
        {"repeated weight ignored", {{1, 1.0f}, {1, 100.0f}}, -26.0},
        {"repeated counted once", {{1, 1.0f}, {3, 1.0f}, {1, 1.0f}}, -26.0},
        {"weight applies", {{1, 1.41f}}, -26.0 + 10.0 * std::log10(1.41)},
        {"no valid channel", {{4, 1.0f}, {-3, 1.0f}}, kNone},
    };
    for (const Row& row : rows) {
        LoudnessMeter meter(4);
        meter.setChannels(row.list, 48'000.0);
        // Channels 0, 2 and 3 have no level (std::nullopt), so only channel 1 carries tone, for 2
        // s.
        feedTone(4, 48'000.0, 1000.0, 0.0, {ToneSegment{{std::nullopt, -23.0, std::nullopt, std::nullopt}, 2}},
                 4'800, [&](const float* samples, std::int64_t frames) {
                     meter.processInterleaved(samples, frames, 4);
                 });
        const float integrated = meter.snapshot().integrated;
        // The infinite expectation cannot go through EXPECT_NEAR, so it is compared exactly.
        if (std::isinf(row.expected)) {
            EXPECT_EQ(integrated, kNone) << row.name;
        } else {
            EXPECT_NEAR(integrated, row.expected, 0.05) << row.name;
        }
    }
}

TEST(LoudnessMeter, BlocksOlderThanTheHistoryLeaveTheIntegratedLoudness) {
    // At 4 kHz a block is 400 frames, so a full hour of blocks stays cheap.
    constexpr double kRate = 4'000.0;
    const auto feed = [&](LoudnessMeter& meter, double level, double seconds) {
        feedTone(1, kRate, 500.0, 0.0, {allChannels(1, level, seconds)}, 4'000,
                 [&](const float* samples, std::int64_t frames) { meter.processInterleaved(samples, frames, 1); });
    };
    const auto list = unitWeights(1);
    LoudnessMeter full(1);
    full.setChannels(list, kRate);
    // 100 blocks 40 dB louder than a whole history that follows: were they
    // still in the gate sums, the relative gate would exclude every quiet block.
    feed(full, 0.0, 10.0);
    // ringCapacity / 10 seconds at 10 blocks per second is exactly ringCapacity blocks, enough to
    // push all 100 loud blocks out of the history.
    feed(full, -40.0, static_cast<double>(LoudnessMeter::ringCapacity) / 10.0);
    LoudnessMeter quiet(1);
    quiet.setChannels(list, kRate);
    feed(quiet, -40.0, 20.0);
    const LoudnessSnapshot snapshot = full.snapshot();
    // Blocks counts everything since the reset, so it exceeds the history: ringCapacity + 100.
    EXPECT_EQ(snapshot.blocks, LoudnessMeter::ringCapacity + 100);
    // A meter that only ever heard the quiet tone is the reference: once the loud blocks leave,
    // integrated matches it and range collapses to zero for a steady level.
    EXPECT_NEAR(snapshot.integrated, quiet.snapshot().integrated, 0.01);
    EXPECT_NEAR(snapshot.range, 0.0, 0.01);
    // Maxima and peaks are since the reset, not limited to the history.
    EXPECT_GT(snapshot.momentaryMax, quiet.snapshot().momentaryMax + 39.0f);
}

// While disabled, processing −6 dBFS tone must leave every field unchanged, peaks included;
// re-enabling resumes counting blocks.
TEST(LoudnessMeter, DisabledMeterLeavesSnapshotUnchanged) {
    LoudnessMeter meter(2);
    const auto list = unitWeights(2);
    meter.setChannels(list, 48'000.0);
    EXPECT_TRUE(meter.enabled());
    const auto feed = [&](double level) {
        feedTone(2, 48'000.0, 1000.0, 0.0, {allChannels(2, level, 1)}, 4'800,
                 [&](const float* samples, std::int64_t frames) { meter.processInterleaved(samples, frames, 2); });
    };
    feed(-30);
    const LoudnessSnapshot before = meter.snapshot();
    meter.setEnabled(false);
    EXPECT_FALSE(meter.enabled());
    feed(-6);
    EXPECT_EQ(meter.snapshot(), before);
    meter.setEnabled(true);
    feed(-6);
    EXPECT_GT(meter.snapshot().blocks, before.blocks);
}

TEST(LoudnessMeter, PlanarAndInterleavedInputMeasureAlike) {
    LoudnessMeter planarMeter(3);
    LoudnessMeter interleavedMeter(3);
    // The list names channel 2 before channel 0 and leaves channel 1 out, so both input layouts
    // must honour order-free selection and weights.
    const std::vector<LoudnessMeter::ChannelWeight> list = {{2, 1.41f}, {0, 1.0f}};
    planarMeter.setChannels(list, 44'100.0);
    interleavedMeter.setChannels(list, 44'100.0);
    std::vector<float> planar[3];
    // Pieces of 1 000 frames at 44.1 kHz do not line up with the 4 410-frame block, so blocks
    // complete partway through calls.
    feedTone(3, 44'100.0, 3'000.0, 0.3, {ToneSegment{{-12.0, -3.0, -20.0}, 1.7}}, 1'000,
             [&](const float* samples, std::int64_t frames) {
                 interleavedMeter.processInterleaved(samples, frames, 3);
                 for (int c = 0; c < 3; ++c) {
                     planar[c].resize(static_cast<std::size_t>(frames));
                     // De-interleaves the piece: sample f of channel c sits at f·3 + c in the
                     // interleaved buffer.
                     for (std::int64_t f = 0; f < frames; ++f) planar[c][f] = samples[f * 3 + c];
                 }
                 const float* pointers[3] = {planar[0].data(), planar[1].data(), planar[2].data()};
                 planarMeter.process(pointers, frames, 3);
             });
    const LoudnessSnapshot snapshot = planarMeter.snapshot();
    EXPECT_GT(snapshot.blocks, 0);
    // Compared with exact equality, not a tolerance, so both paths must compute bit-identical
    // results.
    EXPECT_EQ(snapshot, interleavedMeter.snapshot());
}

TEST(LoudnessMeter, ReadingsDoNotDependOnTheChannelsMeasuredBesideIt) {
    // Channels are filtered side by side in groups; a channel's readings must
    // come out exactly the same whatever group and position it lands in.
    const auto programme = [](std::int64_t frame) {
        return static_cast<float>(0.4 * std::sin(0.031 * static_cast<double>(frame)) +
                                  0.3 * std::sin(0.7 * static_cast<double>(frame) + 0.2 * std::sin(0.002 * frame)));
    };
    const auto measureOne = [&](int channels, int loud) {
        LoudnessMeter meter(channels);
        std::vector<LoudnessMeter::ChannelWeight> list = unitWeights(channels);
        list[static_cast<std::size_t>(loud)].weight = 1.41f;
        meter.setChannels(list, 48'000.0);
        std::vector<float> block;
        std::int64_t frame = 0;
        // Irregular call sizes, including 37 and 999 frames, move block boundaries and group work
        // to varying offsets inside calls.
        for (const std::int64_t frames : {1'000, 1'024, 37, 4'800, 1'024, 3'000, 1'024, 1'024, 999}) {
            block.assign(static_cast<std::size_t>(frames * channels), 0.0f);
            // Only the `loud` channel carries signal, with weight 1.41 as set above; every other
            // channel stays at zero.
            for (std::int64_t f = 0; f < frames; ++f) block[f * channels + loud] = programme(frame + f);
            meter.processInterleaved(block.data(), frames, channels);
            frame += frames;
        }
        return meter.snapshot();
    };
    const LoudnessSnapshot alone = measureOne(1, 0);
    ASSERT_GT(alone.blocks, 0);
    // A true peak above the sample peak shows the oversampled peak path was exercised, so that it
    // is compared too.
    ASSERT_GT(alone.truePeakDBTP, alone.samplePeakDBFS);
    // Narrower registers group channels in pairs instead of fours.
    testing_support::forEachLaneRegisterWidth([&] {
        // Channel counts are chosen to fill groups of 2 and 4 exactly and to leave remainders of
        // 1, 2 and 3.
        for (const int channels : {2, 3, 4, 5, 7, 8, 9, 13, 17}) {
            // Signal goes to the first, the middle and the last channel, covering every position
            // in a group.
            for (const int loud : {0, channels / 2, channels - 1}) {
                EXPECT_EQ(measureOne(channels, loud), alone) << channels << " channels, signal on " << loud;
            }
        }
    });
}

TEST(LoudnessMeter, ChannelsOutsideTheBufferAreSkipped) {
    // A 1-channel buffer fed to a meter measuring channels 0 and 1 measures channel 0 only.
    LoudnessMeter meter(2);
    const auto list = unitWeights(2);
    meter.setChannels(list, 48'000.0);
    // The buffer passed has one channel, so channel 1 in the list is outside it; only channel 0's
    // −23 dBFS is summed, giving −26 rather than −23.
    feedTone(1, 48'000.0, 1000.0, 0.0, {allChannels(1, -23, 2)}, 4'800,
             [&](const float* samples, std::int64_t frames) { meter.processInterleaved(samples, frames, 1); });
    EXPECT_NEAR(meter.snapshot().integrated, -26.0, 0.05);
}

// Half a block of 0.9 is fed, then reset: the next half block of silence must not complete a block
// out of the pre-reset frames, and the loud samples must leave no trace in loudness or true peak.
TEST(LoudnessMeter, BlockBegunBeforeResetIsDropped) {
    LoudnessMeter meter(1);
    const auto list = unitWeights(1);
    meter.setChannels(list, 48'000.0);
    std::vector<float> loud(2'400, 0.9f);
    std::vector<float> silent(2'400, 0.0f);
    const float* loudChannel[] = {loud.data()};
    const float* silentChannel[] = {silent.data()};
    meter.process(loudChannel, 2'400, 1);
    meter.reset();
    meter.process(silentChannel, 2'400, 1);
    EXPECT_EQ(meter.snapshot().blocks, 0);
    meter.process(silentChannel, 2'400, 1);
    const LoudnessSnapshot snapshot = meter.snapshot();
    EXPECT_EQ(snapshot.blocks, 1);
    EXPECT_EQ(snapshot.momentary, kNone);
    EXPECT_EQ(snapshot.truePeakDBTP, kNone);
}

TEST(LoudnessMeter, RecoversFromNonFiniteSamples) {
    LoudnessMeter meter(1);
    const auto list = unitWeights(1);
    meter.setChannels(list, 48'000.0);
    // A single NaN at frame 100; the later tone must measure as if the NaN never reached the
    // filters.
    std::vector<float> poisoned(4'800, 0.0f);
    poisoned[100] = std::numeric_limits<float>::quiet_NaN();
    const float* channel[] = {poisoned.data()};
    meter.process(channel, 4'800, 1);
    feedTone(1, 48'000.0, 1000.0, 0.0, {allChannels(1, -20, 2)}, 4'800,
             [&](const float* samples, std::int64_t frames) { meter.processInterleaved(samples, frames, 1); });
    const LoudnessSnapshot snapshot = meter.snapshot();
    // Mono −20 dBFS tone reads −23 (one channel, as with left-only at −26 in stereo), and the NaN
    // block must not spoil the integrated mean.
    EXPECT_NEAR(snapshot.momentary, -23.0, 0.1);
    EXPECT_NEAR(snapshot.integrated, -23.0, 0.1);
}

TEST(LoudnessMeter, NonFiniteSamplesNeverSetThePeaks) {
    for (const float poison : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN()}) {
        LoudnessMeter meter(1);
        const auto list = unitWeights(1);
        meter.setChannels(list, 48'000.0);
        // The only finite peak is 0.5 at frame 2 000, so the sample peak must be −6.02 dBFS
        // whatever the non-finite value at frame 100.
        std::vector<float> samples(4'800, 0.0f);
        samples[2'000] = 0.5f;
        samples[100] = poison;
        const float* channel[] = {samples.data()};
        meter.process(channel, 4'800, 1);
        const LoudnessSnapshot snapshot = meter.snapshot();
        EXPECT_NEAR(snapshot.samplePeakDBFS, 20.0 * std::log10(0.5), 1e-4) << poison;
        EXPECT_TRUE(std::isfinite(snapshot.truePeakDBTP)) << poison;
        EXPECT_GE(snapshot.truePeakDBTP, snapshot.samplePeakDBFS) << poison;
        // The true peak lies between the sample peak and one dB above it, showing the poisoned
        // sample did not enter the oversampled peak either.
        EXPECT_LT(snapshot.truePeakDBTP, snapshot.samplePeakDBFS + 1.0f) << poison;
    }
}

TEST(LoudnessMeter, FeedingNeverAllocates) {
    LoudnessMeter meter(64);
    const auto list = unitWeights(64);
    std::vector<float> interleaved(64 * 1'024, 0.1f);
    // Every planar pointer aims at the start of the interleaved buffer, so each channel reads the
    // first 1 024 floats, all 0.1.
    std::vector<const float*> planar(64, interleaved.data());
    meter.setChannels(list, 48'000.0);
    // Both entry points are called 20 times inside the guarded region and must perform no heap
    // operations at all.
    const auto uses = heapOperationsInRealtime([&] {
        for (int i = 0; i < 20; ++i) {
            meter.processInterleaved(interleaved.data(), 1'024, 64);
            meter.process(planar.data(), 1'024, 64);
        }
    });
    EXPECT_EQ(uses, 0u);
    EXPECT_GT(meter.snapshot().blocks, 0);
    // A change staged by control code is adopted on the audio thread without allocating.
    meter.setChannels(std::vector<LoudnessMeter::ChannelWeight>{{3, 1.0f}}, 96'000.0);
    EXPECT_EQ(heapOperationsInRealtime([&] { meter.processInterleaved(interleaved.data(), 1'024, 64); }), 0u);
}

// A feeder thread processes constant blocks while this thread alternates setChannels (1 to 8
// channels, 44.1 or 48 kHz) and reset, taking a snapshot after each change; afterwards the meter
// must still count blocks correctly.
TEST(LoudnessMeter, ControlChangesWhileFeedingStayConsistent) {
    LoudnessMeter meter(8);
    const auto list = unitWeights(8);
    meter.setChannels(list, 48'000.0);
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        std::vector<float> block(8 * 512, 0.25f);
        while (!done.load()) meter.processInterleaved(block.data(), 512, 8);
    });
    for (int i = 0; i < 200; ++i) {
        if (i % 2 == 0) {
            meter.setChannels(unitWeights(1 + i % 8), i % 4 == 0 ? 44'100.0 : 48'000.0);
        } else {
            meter.reset();
        }
        const LoudnessSnapshot snapshot = meter.snapshot();
        EXPECT_GE(snapshot.blocks, 0);
    }
    done = true;
    feeder.join();
    // Constant input at 0.25 on every channel: momentary is the same whatever the list.
    meter.setChannels(unitWeights(1), 48'000.0);
    std::vector<float> block(8 * 4'800, 0.25f);
    for (int i = 0; i < 12; ++i) meter.processInterleaved(block.data(), 4'800, 8);
    EXPECT_EQ(meter.snapshot().blocks, 12);
}

// ---- Agreement with the reference implementation -------------------------

struct ReferenceCase {
    // The Signal to play, the libebur128 channel role for each channel, and whether true peak is
    // compared.
    Signal signal;
    std::vector<int> channelMap;  // reference channel roles
    bool truePeak = false;        // the reference's true peak is costly: only where it is compared
};

// Stereo case with left/right roles; the rate, frequency, phase and true-peak flag default to 48
// kHz, 1 kHz, 0 and off.
ReferenceCase stereoReference(std::string name, std::vector<ToneSegment> segments, double rate = 48'000.0,
                              double freq = 1000.0, double phase = 0.0, bool truePeak = false) {
    return {{std::move(name), 2, {}, rate, freq, phase, std::move(segments)}, {EBUR128_LEFT, EBUR128_RIGHT}, truePeak};
}

TEST(LoudnessMeter, AgreesWithReferenceMeter) {
    const auto stereo = [](double level, double seconds) { return allChannels(2, level, seconds); };
    std::vector<ToneSegment> alternating;
    for (int k = 0; k < 5; ++k) {
        alternating.push_back(stereo(-20, 1.34));
        alternating.push_back(stereo(-30, 1.66));
    }
    // Levels of std::nullopt silence both channels; only .levels is used, and each burst gap sets
    // its own duration.
    const auto silence = ToneSegment{{std::nullopt, std::nullopt}, 0.0};
    // Programme with pauses: the gating blocks span 400 ms, so a pause inside
    // one lowers it, and a burst shorter than a block cannot read at its own level.
    const auto bursts = [&](double level, double on, double off, int count) {
        std::vector<ToneSegment> segments;
        for (int k = 0; k < count; ++k) {
            segments.push_back(stereo(level, on));
            segments.push_back(ToneSegment{silence.levels, off});
        }
        return segments;
    };
    // Reference comparisons cover steady tone, bursts against the 400 ms blocks, a level step, the
    // 3-second alternation, fs/4 and 997 Hz peaks, and a weighted 5.0 layout.
    const std::vector<ReferenceCase> cases = {
        stereoReference("steady -23", {stereo(-23, 6)}),
        stereoReference("100 ms bursts each second", bursts(-10, 0.1, 0.9, 20)),
        stereoReference("300 ms on, 200 ms off", bursts(-20, 0.3, 0.2, 30)),
        stereoReference("bursts between 400 ms blocks", bursts(-15, 0.25, 0.45, 25)),
        stereoReference("steady -23 @44.1k", {stereo(-23, 6)}, 44'100.0),
        stereoReference("3341 case 5", {stereo(-26, 20), stereo(-20, 20.1), stereo(-26, 20)}),
        stereoReference("alternating", alternating),
        stereoReference("range", {stereo(-20, 10), stereo(-15, 10)}),
        stereoReference("fs/4 at 45°", {stereo(-1, 4)}, 48'000.0, 12'000.0, kPi / 4.0, true),
        stereoReference("997 Hz", {stereo(0, 4)}, 48'000.0, 997.0, 0.0, true),
        {{"5.0", 5, {1.0f, 1.0f, 1.0f, 1.41f, 1.41f}, 48'000.0, 1000.0, 0.0,
          {ToneSegment{{-28.0, -28.0, -24.0, -30.0, -30.0}, 6}}},
         {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND}},
    };
    for (const ReferenceCase& c : cases) {
        const Signal& s = c.signal;
        LoudnessMeter meter(s.channels);
        const auto list = weightsOf(s);
        meter.setChannels(list, s.rate);
        // The reference tracks short-term, integrated and range in every case, and true peak only
        // when the case asks for it.
        ebur128_state* reference = ebur128_init(static_cast<unsigned>(s.channels), static_cast<unsigned long>(s.rate),
                                                EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA |
                                                    (c.truePeak ? EBUR128_MODE_TRUE_PEAK : 0));
        ASSERT_NE(reference, nullptr);
        // channelMap must have at least s.channels entries; the roles set the reference's channel
        // weighting to match weightsOf.
        for (int ch = 0; ch < s.channels; ++ch) ebur128_set_channel(reference, static_cast<unsigned>(ch), c.channelMap[ch]);
        // Both meters are read at block boundaries, where their windows cover the same samples.
        const auto block = std::llround(s.rate * 0.1);
        std::vector<float> pending;
        std::int64_t fed = 0;
        int compared = 0;
        const auto feedBlock = [&](const float* samples) {
            meter.processInterleaved(samples, block, s.channels);
            ebur128_add_frames_float(reference, samples, static_cast<std::size_t>(block));
            fed += block;
            // Comparison starts after 30 blocks (3 s), when the short-term window is full in both
            // meters.
            if (fed < 30 * block) return;
            double momentary = 0.0;
            double shortTerm = 0.0;
            ebur128_loudness_momentary(reference, &momentary);
            ebur128_loudness_shortterm(reference, &shortTerm);
            const LoudnessSnapshot ours = meter.snapshot();
            // In a pause the reference reads the filters' fading tail (far under
            // -70 LUFS) where this meter reads nothing.
            const auto expectReading = [&](float reading, double expected, const char* what) {
                // Below −70 only "silent" is required, since this meter reports kNone where the
                // reference reads the filter tail.
                if (expected < -70.0) {
                    EXPECT_LT(reading, -70.0f) << s.name << " " << what << " at frame " << fed;
                } else {
                    EXPECT_NEAR(reading, expected, 0.01) << s.name << " " << what << " at frame " << fed;
                }
            };
            expectReading(ours.momentary, momentary, "momentary");
            expectReading(ours.shortTerm, shortTerm, "short-term");
            ++compared;
        };
        feedTone(s.channels, s.rate, s.freq, s.phase, s.segments, block,
                 [&](const float* samples, std::int64_t frames) {
                     // feedTone's pieces are queued and cut into whole blocks; any remainder waits
                     // for the next piece, so both meters are always fed and read on block
                     // boundaries.
                     pending.insert(pending.end(), samples, samples + frames * s.channels);
                     const auto blockSamples = static_cast<std::size_t>(block * s.channels);
                     std::size_t used = 0;
                     for (; pending.size() - used >= blockSamples; used += blockSamples) feedBlock(pending.data() + used);
                     pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
                 });
        EXPECT_GT(compared, 0) << s.name;
        double integrated = 0.0;
        double range = 0.0;
        double truePeak = 0.0;
        ebur128_loudness_global(reference, &integrated);
        ebur128_loudness_range(reference, &range);
        // The loop runs only when truePeak is set; it takes the largest linear per-channel peak.
        for (int ch = 0; c.truePeak && ch < s.channels; ++ch) {
            double channelPeak = 0.0;
            ebur128_true_peak(reference, static_cast<unsigned>(ch), &channelPeak);
            truePeak = std::max(truePeak, channelPeak);
        }
        ebur128_destroy(&reference);
        const LoudnessSnapshot ours = meter.snapshot();
        // Integrated within 0.05 LU and range within 0.1 LU of the reference; the reference true
        // peak is linear, so it is converted to dB before comparing.
        EXPECT_NEAR(ours.integrated, integrated, 0.05) << s.name;
        EXPECT_NEAR(ours.range, range, 0.1) << s.name;
        if (c.truePeak) {
            EXPECT_NEAR(ours.truePeakDBTP, 20.0 * std::log10(truePeak), 0.15) << s.name;
        }
    }
}

}  // namespace
