/*
 * Tests HeadphoneEQProcessor. It covers the validation order and reject-code names, status
 * snapshots, magnitudeResponseDB against processed sines, and the fade between banks when a
 * configuration changes or is rejected. It also covers pairs outside the buffer and non-finite
 * samples. The helpers build bands and configurations with defaults, `process` runs every call
 * under a heap-operation count of zero, and `mixTrace` reads the current mix back from the output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Support/RealtimeAssertions.h"
#include "Support/SignalMeasure.h"
#include "ZevroCore/DSP/HeadphoneEQProcessor.h"

namespace zevro {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
using R = HeadphoneEQReject;

// The fields are, in order: enabled, type, frequency, gain and Q.
RoomEQBand band(int type, float hz, float gainDB, float q, bool enabled = true) {
    return RoomEQBand{enabled, type, hz, gainDB, q};
}

HeadphoneEQConfig curve(std::vector<RoomEQBand> bands = {}, float preampDB = 0.0f, std::int64_t left = 0,
                        std::int64_t right = 1, bool enabled = true) {
    return HeadphoneEQConfig{enabled, left, right, preampDB, std::move(bands), "profile-1"};
}

void process(HeadphoneEQProcessor& p, float* buffer, int frames, int channels) {
    EXPECT_EQ(testing_support::heapOperationsInRealtime([&] { p.process(buffer, frames, channels); }), 0u);
}

TEST(HeadphoneEQProcessor, ValidationTable) {
    struct Case {
        HeadphoneEQConfig config;
        double rate;
        HeadphoneEQReject expected;
    };
    // Ten disabled bands plus one enabled band exceed the count limit, so disabled bands are
    // counted too.
    std::vector<RoomEQBand> elevenMostlyOff(10, band(0, 0.0f, 0.0f, 0.0f, false));
    elevenMostlyOff.push_back(band(0, 1000.0f, 3.0f, 1.0f));
    // The rows bound gain to ±18 dB with NaN rejected, Q to 0.1 to 10, preamp to −24 to +12 dB,
    // and frequency to at least 20 Hz and below the rate's limit. Channels must be distinct and
    // within 0 to 63. The rate is rejected at 7999 Hz or NaN, and that check comes before the
    // preamp and channel checks.
    const Case cases[] = {
        {curve({band(0, 1000, 3, 1)}), 48000.0, R::none},
        {curve(elevenMostlyOff), 48000.0, R::bandCount},
        {curve({band(0, 0.0f, 0, 0, false)}), 48000.0, R::none},
        {curve({band(2, 20000.0f, 3, 1)}), 48000.0, R::none},
        {curve({band(2, 20000.0f, 3, 1)}), 40000.0, R::frequency},
        {curve({band(0, 4000.0f, 3, 1)}), 8000.0, R::frequency},
        {curve({band(0, 19.9f, 3, 1)}), 48000.0, R::frequency},
        {curve({band(0, 1000, 18.0f, 1)}), 48000.0, R::none},
        {curve({band(0, 1000, -18.0f, 1)}), 48000.0, R::none},
        {curve({band(0, 1000, 18.01f, 1)}), 48000.0, R::gain},
        {curve({band(0, 1000, kNaN, 1)}), 48000.0, R::gain},
        {curve({band(0, 1000, 3, 0.1f)}), 48000.0, R::none},
        {curve({band(0, 1000, 3, 10.0f)}), 48000.0, R::none},
        {curve({band(0, 1000, 3, 0.09f)}), 48000.0, R::q},
        {curve({band(3, 1000, 3, 1)}), 48000.0, R::bandType},
        {curve({}, -24.0f), 48000.0, R::none},
        {curve({}, 12.0f), 48000.0, R::none},
        {curve({}, 12.5f), 48000.0, R::preamp},
        {curve({}, kNaN), 48000.0, R::preamp},
        {curve({}, 0, 3, 3), 48000.0, R::channelPair},
        {curve({}, 0, -1, 1), 48000.0, R::channelPair},
        {curve({}, 0, 64, 1), 48000.0, R::channelPair},
        {curve({}, 99.0f, 3, 3), 7999.0, R::sampleRate},
        {curve({}, 0, 0, 1), std::nan(""), R::sampleRate},
        {curve({band(3, 1000, 3, 1)}, 0, 0, 1, false), 48000.0, R::bandType},  // disabled but still checked
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HeadphoneEQProcessor::validate(c.config, c.rate), c.expected)
            << toString(c.expected) << " at " << c.rate;
    }
    // Every reject code must round-trip through its string name.
    for (R r : {R::none, R::channelPair, R::preamp, R::bandCount, R::bandType, R::frequency, R::gain, R::q,
                R::sampleRate, R::coefficients}) {
        EXPECT_EQ(headphoneEQRejectFromString(toString(r)), r);
    }
    // "Q" is not a recognised reject name.
    EXPECT_FALSE(headphoneEQRejectFromString("Q").has_value());
}

TEST(HeadphoneEQProcessor, StatusReflectsAcceptanceAndRejection) {
    HeadphoneEQProcessor p;
    EXPECT_EQ(p.statusSnapshot(), HeadphoneEQStatus{});
    EXPECT_EQ(p.configure(curve({band(0, 1000, 3, 1), band(1, 100, 3, 1, false)}, -3.0f, 4, 5), 96000.0), R::none);
    // The disabled second band is not counted, so the band count is 1. The channels 4 and 5, the
    // preamp, the profile name and the rate are reported back.
    EXPECT_EQ(p.statusSnapshot(), (HeadphoneEQStatus{true, true, R::none, 4, 5, -3.0f, 1, "profile-1", 96000.0, 0, 0}));
    EXPECT_EQ(p.configure(curve({}, 13.0f, 4, 5), 96000.0), R::preamp);
    // A rejected configuration reports the reject code, channels −1, no profile and rate 0.
    EXPECT_EQ(p.statusSnapshot(), (HeadphoneEQStatus{false, false, R::preamp, -1, -1, 0.0f, 0, "", 0.0, 0, 0}));
    p.disable();
    // Disabling clears the reject code, but the rate reads 48000.
    EXPECT_EQ(p.statusSnapshot(), (HeadphoneEQStatus{false, true, R::none, -1, -1, 0.0f, 0, "", 48000.0, 0, 0}));
}

TEST(HeadphoneEQProcessor, MagnitudeResponse) {
    const std::vector<double> f = {100.0, 1000.0, 10000.0};
    const std::vector<double> zeros(3, 0.0);
    // A disabled curve draws as flat 0 dB.
    EXPECT_EQ(HeadphoneEQProcessor::magnitudeResponseDB(curve({band(0, 1000, 6, 1)}, 0, 0, 1, false), 48000.0, f),
              zeros);
    // So does an invalid one, since the +20 dB preamp is over its limit.
    EXPECT_EQ(HeadphoneEQProcessor::magnitudeResponseDB(curve({}, 20.0f), 48000.0, f), zeros);
    EXPECT_EQ(HeadphoneEQProcessor::magnitudeResponseDB(curve({}, -4.5f), 48000.0, f), std::vector<double>(3, -4.5));
    EXPECT_TRUE(HeadphoneEQProcessor::magnitudeResponseDB(curve(), 48000.0, {}).empty());
    const auto peak = HeadphoneEQProcessor::magnitudeResponseDB(curve({band(0, 1000, 6, 1)}, -2.0f), 48000.0, f);
    // The peak's +6 dB plus the −2 dB preamp gives +4 dB at 1000 Hz.
    EXPECT_NEAR(peak[1], 4.0, 1e-9);
    EXPECT_NEAR(peak[0], -2.0, 0.2);
}

TEST(HeadphoneEQProcessor, ProcessedSineMatchesTheDrawnResponse) {
    const HeadphoneEQConfig c =
        curve({band(0, 1000, 6, 1.4f), band(1, 120, -4, 0.7f), band(2, 8000, 3, 0.7f), band(0, 3000, -5, 4, false)},
              -1.5f, 2, 0);
    HeadphoneEQProcessor p;
    ASSERT_EQ(p.configure(c, 48000.0), R::none);
    for (double f : {60.0, 1000.0, 2500.0, 12000.0}) {
        // The disabled 3000 Hz band must not shape the output. The level is read on channel 2, the
        // pair's left side.
        const auto out = testing_support::sineThrough([&](float* b, int n, int ch) { p.process(b, n, ch); }, 3, 2, f,
                                                      48000.0, 48000, 48000);
        const double drawn = HeadphoneEQProcessor::magnitudeResponseDB(c, 48000.0, {f})[0];
        EXPECT_NEAR(testing_support::channelLevelDB(out, 3, 2), drawn, 0.01) << f;
        // Channel 1 is outside the pair and must measure −∞ dB.
        EXPECT_EQ(testing_support::channelLevelDB(out, 3, 1), -std::numeric_limits<double>::infinity());
    }
}

// Mix per frame on channel 0 of a constant 1.0 input through a 0 dB curve
// whose preamp is +6 dB: output = 1 + mix·(gain − 1).
std::vector<double> mixTrace(HeadphoneEQProcessor& p, int frames) {
    std::vector<float> buffer(static_cast<std::size_t>(frames) * 2, 1.0f);
    process(p, buffer.data(), frames, 2);
    const double wet = std::pow(10.0, 6.0 / 20.0);
    std::vector<double> mix;
    // The wet level is 10^(6/20) ≈ 1.995, so an output of 1.5 reads as a mix of about 0.5.
    for (int f = 0; f < frames; ++f) mix.push_back((buffer[static_cast<std::size_t>(f) * 2] - 1.0) / (wet - 1.0));
    return mix;
}

TEST(HeadphoneEQProcessor, ChangeFadesOutOverTheRampThenFadesIn) {
    HeadphoneEQProcessor p;
    p.configure(curve({}, 6.0f), 48000.0);
    auto in = mixTrace(p, 300);
    EXPECT_EQ(p.statusSnapshot().promotions, 1u);
    // The fade-in is linear over 240 frames: frame f has mix (f+1)/240 and reaches 1 at frame 239.
    for (int f = 0; f < 300; ++f) EXPECT_NEAR(in[static_cast<std::size_t>(f)], std::min(1.0, (f + 1) / 240.0), 1e-6) << f;

    p.configure(curve({}, 6.0f, 0, 1), 48000.0);  // an equal curve is still a change of bank
    p.configure(curve({}, 6.0f), 48000.0);        // overwrites the staged bank
    auto out = mixTrace(p, 300);
    // The fade-out mirrors the fade-in and is exactly dry from frame 239. The staged bank is not
    // promoted during that block, so promotions stays 1.
    for (int f = 0; f < 239; ++f) EXPECT_NEAR(out[static_cast<std::size_t>(f)], 1.0 - (f + 1) / 240.0, 1e-6) << f;
    for (int f = 239; f < 300; ++f) EXPECT_EQ(out[static_cast<std::size_t>(f)], 0.0) << "dry after the ramp, " << f;
    EXPECT_EQ(p.statusSnapshot().promotions, 1u);

    in = mixTrace(p, 240);
    EXPECT_NEAR(in[0], 1.0 / 240.0, 1e-6);
    EXPECT_NEAR(in[239], 1.0, 1e-6);
    const auto s = p.statusSnapshot();
    EXPECT_EQ(s.promotions, 2u);
    EXPECT_EQ(s.historyResets, 2u);
}

TEST(HeadphoneEQProcessor, RejectedConfigurationFadesOutAndStaysDry) {
    HeadphoneEQProcessor p;
    p.configure(curve({}, 6.0f), 48000.0);
    mixTrace(p, 300);
    // A +30 dB band is rejected, and the running bank then fades out.
    EXPECT_EQ(p.configure(curve({band(0, 1000, 30, 1)}, 6.0f), 48000.0), R::gain);
    const auto out = mixTrace(p, 300);
    EXPECT_EQ(out[299], 0.0);
    // After the rejection, later blocks stay exactly dry.
    EXPECT_EQ(mixTrace(p, 300), std::vector<double>(300, 0.0));
}

TEST(HeadphoneEQProcessor, UnitCurvePassesAudioUnchangedOnceFadedIn) {
    HeadphoneEQProcessor p;
    // A curve whose only band is disabled is still active, with zero bands.
    p.configure(curve({band(0, 1000, 6, 1, false)}), 48000.0);
    EXPECT_TRUE(p.statusSnapshot().active);
    EXPECT_EQ(p.statusSnapshot().bandCount, 0);
    mixTrace(p, 300);
    std::vector<float> buffer = {0.25f, -0.5f, 0.125f, 0.75f};
    process(p, buffer.data(), 2, 2);
    // Once faded in, a 0 dB curve leaves the samples bit-identical.
    EXPECT_EQ(buffer, (std::vector<float>{0.25f, -0.5f, 0.125f, 0.75f}));
}

TEST(HeadphoneEQProcessor, PairOutsideTheBufferLeavesItUntouched) {
    HeadphoneEQProcessor p;
    // Channel 3 does not exist in a three-channel buffer, so nothing is written.
    p.configure(curve({}, 6.0f, 0, 3), 48000.0);
    std::vector<float> buffer(3 * 16, 0.5f);
    process(p, buffer.data(), 16, 3);
    EXPECT_EQ(buffer, std::vector<float>(3 * 16, 0.5f));
    std::vector<float> wide(4 * 16, 0.5f);
    process(p, wide.data(), 16, 4);
    // With four channels the pair fits, and processing starts.
    EXPECT_NE(wide[3], 0.5f);
    process(p, buffer.data(), 16, 3);  // mid-fade: stops at once, no fade
    EXPECT_EQ(buffer, std::vector<float>(3 * 16, 0.5f));
}

TEST(HeadphoneEQProcessor, NonFiniteOutputPassesTheSampleDryOnThatChannelOnly) {
    HeadphoneEQProcessor p;
    p.configure(curve({band(0, 1000, 6, 1)}), 48000.0);
    mixTrace(p, 300);
    // The NaN sample on the left in frame 0 comes out dry, so it stays NaN. The right side of the
    // same frame is unaffected.
    std::vector<float> buffer = {kNaN, 0.5f, 0.25f, 0.5f};
    process(p, buffer.data(), 2, 2);
    EXPECT_TRUE(std::isnan(buffer[0]));
    EXPECT_TRUE(std::isfinite(buffer[1]));
    EXPECT_TRUE(std::isfinite(buffer[2])) << "history cleared, filter usable again";
}

}  // namespace
}  // namespace zevro
