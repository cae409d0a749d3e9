/*
 * Tests for the per-channel output calibration stage, driving it through interleaved float buffers
 * built from an impulse or a sine. Each test builds a CalConfig with the channel and enabled
 * helpers, calls configure with a sample rate, then feeds buffers through process. The run helper
 * also asserts that process makes no heap operations. Checks cover delay, gain and polarity
 * clamping, peaking-band accuracy, band and rate refusal, and when delay-line history survives a
 * reconfiguration. They also cover non-finite input and the snapshot counters, which advance only
 * when a configuration is adopted inside process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "Support/RealtimeAssertions.h"
#include "Support/SignalMeasure.h"
#include "ZevroCore/DSP/OutputCalibrationProcessor.h"

namespace zevro {
namespace {

// Used to build bands whose frequency or Q cannot be validated.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Defaults give a pass-through channel: no delay, 0 dB, normal polarity, no bands.
CalChannel channel(int outCh, float delayMs = 0.0f, float gainDB = 0.0f, bool invert = false,
                   std::vector<CalBand> bands = {}) {
    CalChannel c;
    c.outCh = outCh;
    c.delayMs = delayMs;
    c.gainDB = gainDB;
    c.polarityInvert = invert;
    c.bands = std::move(bands);
    return c;
}

// Wraps the channels in an enabled bank; the first CalConfig field is the enabled flag.
CalConfig enabled(std::vector<CalChannel> channels) { return CalConfig{true, std::move(channels)}; }

// Runs `frames` frames of `channels` channels with an impulse of 1 on every
// channel at frame `impulseAt` (or none when negative) and returns the output.
std::vector<float> run(OutputCalibrationProcessor& p, int channels, int frames, int impulseAt = 0) {
    std::vector<float> buffer(static_cast<std::size_t>(frames) * channels, 0.0f);
    if (impulseAt >= 0) {
        for (int c = 0; c < channels; ++c) buffer[static_cast<std::size_t>(impulseAt) * channels + c] = 1.0f;
    }
    // Zero heap operations during process is asserted on every pass made through this helper.
    EXPECT_EQ(testing_support::heapOperationsInRealtime([&] { p.process(buffer.data(), frames, channels); }), 0u);
    return buffer;
}

// Samples are interleaved, so frame f of channel c sits at index f * channels + c.
float at(const std::vector<float>& b, int channels, int frame, int channel) {
    return b[static_cast<std::size_t>(frame) * channels + channel];
}

// At 48 kHz, 1 ms is 48 frames and 100 ms is 4,800 frames. A gain of -6 dB gives 10^(-6/20) =
// 0.50118723, negated by the inversion. +24 dB gives 15.848932 and -60 dB gives 0.001. Only
// channel 0 is configured, so channel 1 keeps its impulse at frame 0.
TEST(OutputCalibrationProcessor, ImpulseTakesDelayGainAndPolarity) {
    struct Case {
        float delayMs, gainDB;
        bool invert;
        int expectedFrame;
        float expectedValue;
    };
    const Case cases[] = {
        {1.0f, -6.0f, true, 48, -0.50118723f},
        {0.0f, 0.0f, false, 0, 1.0f},
        {250.0f, 0.0f, false, 4800, 1.0f},   // clamped to 100 ms
        {-5.0f, 0.0f, false, 0, 1.0f},       // clamped to 0 ms
        {0.0f, 30.0f, false, 0, 15.848932f}, // +24 dB at most
        {0.0f, -90.0f, false, 0, 0.001f},    // −60 dB at least
    };
    for (const Case& c : cases) {
        OutputCalibrationProcessor p;
        p.configure(enabled({channel(0, c.delayMs, c.gainDB, c.invert)}), 48000.0);
        const auto out = run(p, 2, 5000);
        for (int f = 0; f < 5000; ++f) {
            const float expected = f == c.expectedFrame ? c.expectedValue : 0.0f;
            ASSERT_NEAR(at(out, 2, f, 0), expected, 1e-6f) << c.delayMs << " " << c.gainDB << " frame " << f;
            ASSERT_EQ(at(out, 2, f, 1), f == 0 ? 1.0f : 0.0f) << "inactive channel passes unchanged";
        }
    }
}

// A peaking band (type 0) at 1 kHz with +6 dB must measure 6 dB within 0.01 dB on the channel it
// sits on, here channel 1 of two.
TEST(OutputCalibrationProcessor, PeakingBandMeasuresItsGainAtItsFrequency) {
    OutputCalibrationProcessor p;
    p.configure(enabled({channel(1, 0, 0, false, {CalBand{0, 1000.0f, 6.0f, 1.0f}})}), 48000.0);
    const auto out = testing_support::sineThrough([&](float* b, int f, int c) { p.process(b, f, c); }, 2, 1, 1000.0,
                                                  48000.0, 4800, 48000);
    EXPECT_NEAR(testing_support::channelLevelDB(out, 2, 1), 6.0, 0.01);
}

// Narrow bands near 20 Hz at 192 kHz and 384 kHz must still hit their design gain within 0.1 dB,
// each measured with a one-second run.
TEST(OutputCalibrationProcessor, NarrowLowBandsKeepTheirDesignGainAtHighRates) {
    const CalBand bands[] = {{0, 20.0f, -12.0f, 8.0f}, {0, 25.0f, 9.0f, 4.0f}, {0, 30.0f, -6.0f, 6.0f}};
    for (const double rate : {192000.0, 384000.0}) {
        for (const CalBand& band : bands) {
            OutputCalibrationProcessor p;
            p.configure(enabled({channel(0, 0, 0, false, {band})}), rate);
            // A peaking band's designed gain at its own frequency is its gain.
            const double designDB = band.gainDB;
            const auto out = testing_support::sineThrough([&](float* b, int f, int c) { p.process(b, f, c); }, 1, 0,
                                                          band.frequencyHz, rate, static_cast<int>(rate),
                                                          static_cast<int>(rate));
            EXPECT_NEAR(testing_support::channelLevelDB(out, 1, 0), designDB, 0.1)
                << rate << " Hz rate, band at " << band.frequencyHz << " Hz";
        }
    }
}

// The first three bands are accepted but lie outside the usable range: 3 Hz, 0.49 × rate, or 30
// kHz above the 24 kHz Nyquist limit. They yield identity coefficients {1,0,0,0,0}. An unknown
// type 3, a NaN Q or a NaN frequency refuses the whole channel. A refused channel outputs zero,
// while channel 0 in the same bank is untouched.
TEST(OutputCalibrationProcessor, BandsOutOfRangePassThroughAndRefusedBandsSilenceOnlyTheirChannel) {
    struct Case {
        CalBand band;
        bool rejected;
    };
    const Case cases[] = {
        {{0, 3.0f, 6.0f, 1.0f}, false},
        {{0, 0.49f * 48000.0f, 6.0f, 1.0f}, false},
        {{1, 30000.0f, 6.0f, 1.0f}, false},
        {{3, 1000.0f, 6.0f, 1.0f}, true},
        {{0, 1000.0f, 6.0f, kNaN}, true},
        {{2, kNaN, 6.0f, 1.0f}, true},
    };
    for (const Case& c : cases) {
        OutputCalibrationProcessor p;
        p.configure(enabled({channel(0), channel(1, 0, 0, false, {c.band})}), 48000.0);
        // The static isValid check must agree with what configure recorded as rejected.
        EXPECT_EQ(OutputCalibrationProcessor::isValid(channel(1, 0, 0, false, {c.band}), 48000.0), !c.rejected);
        EXPECT_EQ(p.validationSnapshot().rejectedChannels,
                  c.rejected ? std::vector<std::int64_t>{1} : std::vector<std::int64_t>{});
        const auto out = run(p, 2, 8);
        EXPECT_EQ(at(out, 2, 0, 0), 1.0f);
        EXPECT_EQ(at(out, 2, 0, 1), c.rejected ? 0.0f : 1.0f) << c.band.type << " " << c.band.frequencyHz;
        if (!c.rejected) {
            const auto k = OutputCalibrationProcessor::biquad(c.band.type, c.band.frequencyHz, c.band.gainDB,
                                                              c.band.q, 48000.0);
            EXPECT_EQ(k, (std::array<double, 5>{1, 0, 0, 0, 0}));
        }
    }
}

// Rate 0 falls back to 48 kHz, while 500 kHz, NaN and 7,999 Hz are refused. A refused rate reports
// every configured channel (0 and 2) as rejected and a configured rate of 0. Those channels output
// silence, while unconfigured channel 1 passes unchanged.
TEST(OutputCalibrationProcessor, RatesAreAcceptedDefaultedOrRefused) {
    struct Case {
        double rate;
        double configured;
        bool invalid;
    };
    const Case cases[] = {{96000.0, 96000.0, false}, {0.0, 48000.0, false}, {500000.0, 0.0, true},
                          {std::nan(""), 0.0, true}, {7999.0, 0.0, true}};
    for (const Case& c : cases) {
        OutputCalibrationProcessor p;
        p.configure(enabled({channel(0), channel(2, 1.0f)}), c.rate);
        const auto v = p.validationSnapshot();
        EXPECT_EQ(v.invalidSampleRate, c.invalid) << c.rate;
        EXPECT_EQ(v.rejectedChannels, c.invalid ? std::vector<std::int64_t>({0, 2}) : std::vector<std::int64_t>{});
        EXPECT_EQ(p.configuredSampleRate(), c.configured);
        const auto out = run(p, 3, 200);
        EXPECT_EQ(at(out, 3, 0, 0), c.invalid ? 0.0f : 1.0f);
        EXPECT_EQ(at(out, 3, 0, 1), 1.0f);
        // Channel 2's 1 ms delay lands at rate/1000 frames, for example 96 at 96 kHz; with a
        // refused rate it never appears.
        const int delayFrame = c.configured == 0.0 ? -1 : static_cast<int>(c.configured / 1000.0);
        for (int f = 0; f < 200; ++f) EXPECT_EQ(at(out, 3, f, 2), f == delayFrame ? 1.0f : 0.0f);
    }
}

TEST(OutputCalibrationProcessor, SmallQCountsAsMinimumAndOnlyTenBandsApply) {
    // Q values of 0.01 and 0.05 must give identical coefficients.
    EXPECT_EQ(OutputCalibrationProcessor::biquad(0, 1000.0f, 6.0f, 0.01f, 48000.0),
              OutputCalibrationProcessor::biquad(0, 1000.0f, 6.0f, 0.05f, 48000.0));
    std::vector<CalBand> ten;
    // Ten bands cycle through types 0, 1 and 2 at 100 to 1,000 Hz.
    for (int i = 0; i < 10; ++i) ten.push_back(CalBand{i % 3, 100.0f * static_cast<float>(i + 1), 3.0f, 1.0f});
    auto twelve = ten;
    twelve.push_back(CalBand{0, 5000.0f, 12.0f, 2.0f});
    twelve.push_back(CalBand{7, 5000.0f, 12.0f, 2.0f});  // ignored, so not a refusal either
    OutputCalibrationProcessor a, b;
    a.configure(enabled({channel(0, 0, 0, false, ten)}), 48000.0);
    b.configure(enabled({channel(0, 0, 0, false, twelve)}), 48000.0);
    EXPECT_TRUE(b.validationSnapshot().rejectedChannels.empty());
    // Bands past the tenth have no effect on the output, and the type 7 band beyond the limit is
    // not checked.
    EXPECT_EQ(run(a, 1, 512), run(b, 1, 512));
    std::vector<float> impulse(512, 0.0f);
    impulse[0] = 1.0f;
    // Guards against the equality above holding only because both banks pass audio through
    // unchanged.
    EXPECT_NE(run(a, 1, 512), impulse);
}

// Channel 0 has 1 ms of delay, 48 frames at 48 kHz, so an impulse fed in a 10-frame pass arrives
// at frame 38 of the next pass. Only a gain change keeps that in-flight sample. A new
// stateIdentity, dropping the channel, a refused band or a rate change all clear it. This holds at
// 96 kHz even though 0.5 ms is still 48 frames.
TEST(OutputCalibrationProcessor, HistoryKeptOnGainChangeAndClearedOnOwnerActiveRejectionOrRateChange) {
    struct Case {
        const char* name;
        CalConfig second;
        bool inFlightSurvives;
        double secondRate = 48000.0;
    };
    CalChannel owned = channel(0, 1.0f);
    owned.stateIdentity = "A";
    CalChannel louder = owned;
    louder.gainDB = -6.0f;
    CalChannel newOwner = owned;
    newOwner.stateIdentity = "B";
    CalChannel refused = owned;
    refused.bands = {CalBand{9, 100.0f, 0.0f, 1.0f}};
    CalChannel sameDelayAtDoubleRate = owned;  // still 48 frames
    sameDelayAtDoubleRate.delayMs = 0.5f;
    const Case cases[] = {
        {"gain", enabled({louder}), true},
        {"owner", enabled({newOwner}), false},
        {"inactive", enabled({}), false},
        {"rejected", enabled({refused}), false},
        {"rate", enabled({sameDelayAtDoubleRate}), false, 96000.0},
    };
    for (const Case& c : cases) {
        OutputCalibrationProcessor p;
        p.configure(enabled({owned}), 48000.0);
        run(p, 1, 10);  // impulse in flight, due at frame 48
        p.configure(c.second, c.secondRate);
        const auto out = run(p, 1, 64, -1);
        // Only presence is checked, since the gain case scales the surviving sample.
        const bool heard = out[38] != 0.0f;
        EXPECT_EQ(heard, c.inFlightSurvives) << c.name;
    }
}

// A cleared history must stay silent however far a later delay reaches back,
// though the render thread no longer zeroes whole lines to clear it.
TEST(OutputCalibrationProcessor, LongerDelayAfterAClearNeverReplaysOlderAudio) {
    // At 48 kHz, 20 ms is 960 frames.
    CalChannel first = channel(0, 20.0f);  // 960 frames
    first.stateIdentity = "A";
    CalChannel cleared = first;
    cleared.stateIdentity = "B";
    cleared.delayMs = 1.0f;  // 48 frames
    CalChannel longer = cleared;
    longer.delayMs = 60.0f;  // 2,880 frames, reaching back past the clear
    OutputCalibrationProcessor p;
    p.configure(enabled({first}), 48000.0);
    // More than the whole line, so every place holds old audio.
    const auto line = static_cast<std::int64_t>(p.maxDelaySamples());
    std::vector<float> loud(static_cast<std::size_t>(line + 1'000), 0.5f);
    // After this pass, every delay-line slot holds 0.5, so any read from before the clear would
    // show up as non-zero.
    p.process(loud.data(), line + 1'000, 1);
    p.configure(enabled({cleared}), 48000.0);  // new owner: history cleared
    std::vector<float> quiet(100, 0.0f);
    quiet[0] = 0.25f;
    p.process(quiet.data(), 100, 1);
    // The new owner's 1 ms delay returns the 0.25 impulse at frame 48.
    EXPECT_EQ(quiet[48], 0.25f);
    p.configure(enabled({longer}), 48000.0);  // same owner: history kept
    const auto out = run(p, 1, 3'000, -1);
    for (std::size_t f = 0; f < out.size(); ++f) {
        // Written since the clear: the 0.25 impulse, 2,880 frames after it was fed.
        const float expected = f + 100 == 2'880 ? 0.25f : 0.0f;
        ASSERT_EQ(out[f], expected) << "frame " << f;
    }
}

// Two configures arrive before any process call. The second equals the first, so it asks for no
// new clear, but the clear staged by the first must still apply when both are adopted.
TEST(OutputCalibrationProcessor, TwoStagedConfigurationsKeepTheFirstHistoryClear) {
    CalChannel a = channel(0, 1.0f);
    a.stateIdentity = "A";
    OutputCalibrationProcessor p;
    p.configure(enabled({a}), 48000.0);
    run(p, 1, 10);
    CalChannel b = a;
    b.stateIdentity = "B";
    p.configure(enabled({b}), 48000.0);  // asks for a clear of channel 0
    p.configure(enabled({b}), 48000.0);  // unchanged against the first: no new clear
    const auto out = run(p, 1, 64, -1);
    EXPECT_EQ(out[38], 0.0f);
    // One adoption for a, then one for the staged pair, since adoptions are counted inside
    // process.
    EXPECT_EQ(p.snapshot().promotions, 2u);
}

// The argument is a channel bitmask. The request stays pending until the next process call, which
// clears only channel 0's delay line, so channel 1's in-flight impulse still arrives at frame 38.
TEST(OutputCalibrationProcessor, SourceResetClearsNamedChannelsAtNextPull) {
    OutputCalibrationProcessor p;
    p.configure(enabled({channel(0, 1.0f), channel(1, 1.0f)}), 48000.0);
    run(p, 2, 10);
    p.requestSourceHistoryReset(0b01);
    EXPECT_EQ(p.pendingSourceResetChannels(), 0b01u);
    const auto out = run(p, 2, 64, -1);
    EXPECT_EQ(p.pendingSourceResetChannels(), 0u);
    EXPECT_EQ(at(out, 2, 38, 0), 0.0f);
    EXPECT_EQ(at(out, 2, 38, 1), 1.0f);
}

// NaN and infinity become zero in place, and the peaking band afterwards still measures its 6 dB,
// so its state was not corrupted.
TEST(OutputCalibrationProcessor, NonFiniteInputBecomesZeroAndFiltersStayUsable) {
    OutputCalibrationProcessor p;
    p.configure(enabled({channel(0, 0, 0, false, {CalBand{0, 1000.0f, 6.0f, 1.0f}})}), 48000.0);
    std::vector<float> buffer = {kNaN, std::numeric_limits<float>::infinity(), 0.0f, 0.0f};
    p.process(buffer.data(), 4, 1);
    EXPECT_EQ(buffer, std::vector<float>(4, 0.0f));
    const auto out = testing_support::sineThrough([&](float* b, int f, int c) { p.process(b, f, c); }, 1, 0, 1000.0,
                                                  48000.0, 4800, 48000);
    EXPECT_NEAR(testing_support::channelLevelDB(out, 1, 0), 6.0, 0.01);
}

TEST(OutputCalibrationProcessor, SnapshotCountsAdoptionsAndDisabledBankLeavesAudioUntouched) {
    OutputCalibrationProcessor p;
    // A fresh processor's snapshot is all zero or false; after one adopted two-channel
    // configuration at 44.1 kHz it reads true, 2, 44100 and 1.
    EXPECT_EQ(p.snapshot(), (OutputCalibrationProcessor::Snapshot{false, 0, 0.0, 0}));
    p.configure(enabled({channel(0, 0, -6.0f), channel(3)}), 44100.0);
    run(p, 4, 4);
    EXPECT_EQ(p.snapshot(), (OutputCalibrationProcessor::Snapshot{true, 2, 44100.0, 1}));
    p.configure(CalConfig{false, {channel(0, 0, -6.0f)}}, 44100.0);
    const auto out = run(p, 4, 4);
    // With the bank disabled, output must match a fresh, unconfigured processor, which leaves the
    // impulse as fed.
    EXPECT_EQ(out, run(*std::make_unique<OutputCalibrationProcessor>(), 4, 4));
    EXPECT_EQ(p.snapshot().promotions, 2u);
    std::vector<float> untouched(4, 0.5f);
    // Zero frames or zero channels must leave the buffer unchanged.
    p.process(untouched.data(), 0, 4);
    p.process(untouched.data(), 4, 0);
    EXPECT_EQ(untouched, std::vector<float>(4, 0.5f));
}

}  // namespace
}  // namespace zevro
