/*
 * Tests BassManagementProcessor through its public calls. Each test calls configure with a
 * BMConfig and a sample rate, then process or processOutcome on an interleaved buffer, and reads
 * validationSnapshot, isEnabled and the capacity getters to see what configure accepted. Small
 * helpers build speaker, LFE and Sub entries. run sends an impulse of the given value through
 * every channel at frame 0 via impulsePass and returns the buffer and the silenced-channel mask.
 * Cases cover refusal, slope-code mapping, frequency clamps, delays, LFE send and filter, and Sub
 * solo, mute, polarity and placement. They also cover restaging, identity skipping, crossover
 * flatness, non-finite input and capacity.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "Support/StagePass.h"
#include "Support/SignalMeasure.h"
#include "ZevroCore/DSP/BassManagementProcessor.h"

namespace zevro {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The defaults give a speaker with the high-pass off and slope code 0, which designs no sections.
BMChannelConfig speaker(bool on = false, std::uint8_t hpSlope = 0, float hpHz = 80.0f, float delayMs = 0.0f) {
    BMChannelConfig c;
    c.on = on;
    c.hpHz = hpHz;
    c.hpSlope = hpSlope;
    c.delayMs = delayMs;
    return c;
}

// filterSlope picks code 124 or no sections; the LFE filter also needs lfeFilterOn in the config.
BMChannelConfig lfe(float sendDB, bool filterSlope = false) {
    BMChannelConfig c;
    c.isLFE = true;
    c.lfeSendDB = sendDB;
    c.lpSlope = filterSlope ? 124 : 0;
    return c;
}

BMSubConfig sub(int outCh, float levelDB = 0.0f, bool solo = false, bool muted = false) {
    BMSubConfig s;
    s.outCh = outCh;
    s.levelDB = levelDB;
    s.solo = solo;
    s.muted = muted;
    return s;
}

BMConfig config(std::vector<BMChannelEntry> channels, std::vector<BMSubConfig> subs = {},
                std::string identity = "", bool enabled = true) {
    BMConfig c;
    c.stateIdentity = std::move(identity);
    c.enabled = enabled;
    c.channels = std::move(channels);
    c.subs = std::move(subs);
    return c;
}

using Pass = testing_support::StagePass;

Pass run(BassManagementProcessor& p, int channels, int frames, float value = 1.0f) {
    return testing_support::impulsePass(p, channels, frames, value);
}

TEST(BassManagementProcessor, UnconfiguredOrDisabledLeavesBufferUntouched) {
    BassManagementProcessor fresh(64, 38400);
    BassManagementProcessor disabled(64, 38400);
    disabled.configure(config({{0, speaker(true, 124)}}, {sub(1)}, "x", false), 48000.0);
    for (BassManagementProcessor* p : {&fresh, &disabled}) {
        const Pass r = run(*p, 2, 16);
        EXPECT_EQ(r.silenced, 0u);
        EXPECT_EQ(r.at(2, 0, 0), 1.0f);
        EXPECT_EQ(r.at(2, 0, 1), 1.0f);
        EXPECT_FALSE(p->isEnabled());
    }
}

// Rate 0 is accepted and not flagged, while 500 Hz and NaN are flagged; a NaN delay makes the
// configuration invalid. A refusal disables the stage, then reports and silences every channel it
// owns (0, 2 and the Sub on 3), giving mask 0b1101. Unowned channel 1 still passes.
TEST(BassManagementProcessor, RefusedRatesAndConfigurationsSilenceTheirMask) {
    struct Case {
        double rate;
        float delayMs;
        bool invalidRate, invalidConfiguration;
    };
    const Case cases[] = {{0.0, 0.0f, false, false},    {48000.0, 0.0f, false, false}, {500.0, 0.0f, true, false},
                          {std::nan(""), 0.0f, true, false}, {48000.0, kNaN, false, true}};
    for (const Case& c : cases) {
        BassManagementProcessor p(8, 38400);
        p.configure(config({{0, speaker(false, 0, 80.0f, c.delayMs)}, {2, speaker()}}, {sub(3)}), c.rate);
        const auto v = p.validationSnapshot();
        const bool refused = c.invalidRate || c.invalidConfiguration;
        EXPECT_EQ(v.invalidSampleRate, c.invalidRate) << c.rate;
        EXPECT_EQ(v.invalidConfiguration, c.invalidConfiguration);
        EXPECT_EQ(v.rejectedChannels, refused ? std::vector<std::int64_t>({0, 2, 3}) : std::vector<std::int64_t>{});
        EXPECT_EQ(p.isEnabled(), !refused);
        const Pass r = run(p, 4, 32);
        EXPECT_EQ(r.silenced, refused ? 0b1101u : 0u);
        EXPECT_EQ(r.at(4, 0, 0), refused ? 0.0f : 1.0f);
        EXPECT_EQ(r.at(4, 0, 1), 1.0f) << "unowned channel";
        EXPECT_EQ(r.at(4, 0, 3), 0.0f) << "a Sub with nothing to sum, or refused";
    }
}

TEST(BassManagementProcessor, SlopeCodesMapToTheirSections) {
    struct Case {
        std::uint8_t code, actsAs;
        int count;
    };
    // Codes between steps act as a canonical code: 7 as 12, 19 as 24, 37 and 99 as 48, 100 and 130
    // as 124, 131 and above as 148.
    const Case cases[] = {{0, 0, 0},     {6, 6, 1},     {7, 12, 1},      {18, 18, 2},    {19, 24, 2},
                          {37, 48, 4},   {99, 48, 4},   {100, 124, 2},   {112, 112, 2},  {124, 124, 2},
                          {130, 124, 2}, {131, 148, 4}, {148, 148, 4},   {160, 148, 4},  {255, 148, 4}};
    for (const Case& c : cases) {
        EXPECT_EQ(BassManagementProcessor::canonicalSlopeCode(c.code), c.actsAs) << int(c.code);
        EXPECT_EQ(BassManagementProcessor::sections(c.code).count, c.count) << int(c.code);
        EXPECT_EQ(BassManagementProcessor::sections(c.code), BassManagementProcessor::sections(c.actsAs));
    }
    const auto lr4 = BassManagementProcessor::sections(124);
    EXPECT_EQ(lr4.q[0], 0.7071068f);
    EXPECT_EQ(lr4.q[1], 0.7071068f);
    // Butterworth rows are the pole Q values of order code/6, a first-order
    // section first for odd orders; Linkwitz-Riley rows repeat half the slope.
    for (int n = 1; n <= 8; ++n) {
        const auto s = BassManagementProcessor::sections(static_cast<std::uint8_t>(6 * n));
        std::vector<double> expected;
        if (n % 2 == 1) expected.push_back(0.0);
        std::vector<double> poles;
        // For n = 4 this gives 1/(2 sin(π/8)) ≈ 1.307 and 1/(2 sin(3π/8)) ≈ 0.541, sorted to
        // 0.541, 1.307; n = 3 gives a first-order 0, then 1.0.
        for (int k = 1; k <= n / 2; ++k) poles.push_back(1.0 / (2.0 * std::sin((2 * k - 1) * std::numbers::pi / (2 * n))));
        std::sort(poles.begin(), poles.end());
        expected.insert(expected.end(), poles.begin(), poles.end());
        ASSERT_EQ(s.count, static_cast<int>(expected.size())) << n;
        for (int i = 0; i < s.count; ++i) EXPECT_NEAR(s.q[i], expected[static_cast<std::size_t>(i)], 1e-6) << n;
    }
    for (int half : {6, 12, 18, 24}) {
        // The code is 100 + 2·half, so half 12 gives 124, whose rows are code 12's single 0.7071
        // twice, matching the lr4 check above.
        const auto lr = BassManagementProcessor::sections(static_cast<std::uint8_t>(100 + 2 * half));
        const auto bw = BassManagementProcessor::sections(static_cast<std::uint8_t>(half));
        ASSERT_EQ(lr.count, 2 * bw.count);
        for (int i = 0; i < lr.count; ++i) EXPECT_EQ(lr.q[i], bw.q[i % bw.count]);
    }
}

TEST(BassManagementProcessor, HighPassBeyondNyquistOrBelowTenHertzDesignsAtItsClamp) {
    struct Case {
        float hz, clamped;
    };
    // At 48 kHz, a 30 kHz or 2 Hz high-pass must produce exactly the output of its clamped
    // frequency; a non-zero second sample shows the filter is not bypassed.
    for (const Case& c : {Case{30000.0f, 23952.0f}, Case{2.0f, 10.0f}}) {
        BassManagementProcessor a(1, 0), b(1, 0);
        a.configure(config({{0, speaker(true, 124, c.hz)}}), 48000.0);
        b.configure(config({{0, speaker(true, 124, c.clamped)}}), 48000.0);
        const Pass ra = run(a, 1, 256), rb = run(b, 1, 256);
        EXPECT_EQ(ra.buffer, rb.buffer) << c.hz;
        EXPECT_NE(ra.buffer[1], 0.0f) << "the section is in use";
    }
}

TEST(BassManagementProcessor, ChannelWithoutHighPassOrSendsIsOnlyDelayed) {
    struct Case {
        float delayMs;
        int expectedFrame;
    };
    // A speaker that is off ignores its slope, so the impulse only moves: 10 ms is 480 samples,
    // 1000 ms stops at the 100 ms cap of 4800, and a negative delay counts as zero.
    for (const Case& c : {Case{0.0f, 0}, Case{10.0f, 480}, Case{1000.0f, 4800}, Case{-3.0f, 0}}) {
        BassManagementProcessor p(2, 38400);
        p.configure(config({{0, speaker(false, 124, 80.0f, c.delayMs)}}), 48000.0);
        const Pass r = run(p, 1, 5000);
        for (int f = 0; f < 5000; ++f) {
            ASSERT_EQ(r.buffer[static_cast<std::size_t>(f)], f == c.expectedFrame ? 1.0f : 0.0f) << c.delayMs;
        }
    }
}

TEST(BassManagementProcessor, LFESendLevelIsClampedAndIgnoresSendFlags) {
    struct Case {
        float sendDB, expectedGain;
    };
    // Gains are 10^(dB/20) with the send clamped to −96..24 dB; NaN and −∞ send nothing. Sub 2 at
    // −6 dB scales the result by 0.5011872.
    const Case cases[] = {{0.0f, 1.0f},
                          {-120.0f, static_cast<float>(std::pow(10.0, -96.0 / 20.0))},
                          {40.0f, static_cast<float>(std::pow(10.0, 24.0 / 20.0))},
                          {kNaN, 0.0f},
                          {-std::numeric_limits<float>::infinity(), 0.0f}};
    for (const Case& c : cases) {
        BMChannelConfig l = lfe(c.sendDB);
        // Turning every sendOn off still sends, because an LFE entry does not read the flags.
        l.sendOn = {false, false, false, false};
        BassManagementProcessor p(1, 0);
        p.configure(config({{0, l}}, {sub(1), sub(2, -6.0f)}), 48000.0);
        const Pass r = run(p, 3, 4);
        EXPECT_NEAR(r.at(3, 0, 1), c.expectedGain, c.expectedGain * 1e-6f) << c.sendDB;
        EXPECT_NEAR(r.at(3, 0, 2), c.expectedGain * 0.5011872f, c.expectedGain * 1e-6f) << c.sendDB;
        EXPECT_EQ(r.at(3, 0, 0), 1.0f) << "the unfiltered LFE keeps its own channel";
    }
}

TEST(BassManagementProcessor, LFEFilterShapesTheLFEAndItsSubFeedOnlyWhenSwitchedOn) {
    // A Linkwitz-Riley 24 dB/oct LFE filter at 120 Hz: −6.02 dB at its corner, 1/(1 + (f/f0)⁴)² in
    // between (about −73.7 dB at 1 kHz). Switched off, or without sections, it is not there.
    struct Case {
        const char* name;
        bool filterOn;
        std::uint8_t slope;
        double toneHz;
        double expectedDB;
        double tolerance;
    };
    const Case cases[] = {
        {"corner", true, 124, 120.0, -6.02, 0.02},
        {"pass band", true, 124, 20.0, -0.013, 0.01},
        {"stop band", true, 124, 1000.0, -73.7, 1.0},
        {"switched off", false, 124, 1000.0, 0.0, 1e-6},
        {"no sections", true, 0, 1000.0, 0.0, 1e-6},
    };
    // With a 0 dB send and a 0 dB Sub, the LFE channel and its Sub feed must show the same
    // response.
    for (const Case& c : cases) {
        BMChannelConfig l = lfe(0.0f);
        l.lpHz = 120.0f;
        l.lpSlope = c.slope;
        BMConfig cfg = config({{0, l}}, {sub(1)});
        cfg.lfeFilterOn = c.filterOn;
        BassManagementProcessor p(1, 0);
        p.configure(cfg, 48000.0);
        const auto out = testing_support::sineThrough([&](float* b, int n, int ch) { p.process(b, n, ch); }, 2, 0,
                                                      c.toneHz, 48000.0, 48000, 48000);
        EXPECT_NEAR(testing_support::channelLevelDB(out, 2, 0), c.expectedDB, c.tolerance) << c.name << " LFE";
        EXPECT_NEAR(testing_support::channelLevelDB(out, 2, 1), c.expectedDB, c.tolerance) << c.name << " Sub";
    }
}

// At 48 samples per ms, 0.0104 ms is 0.4992 samples and rounds to 0, while 0.0105 ms is 0.504 and
// rounds to 1; 250 ms hits the 100 ms cap of 4800.
TEST(BassManagementProcessor, SubDelayIsRoundedAndCappedAndCarriesAcrossChunks) {
    struct Case {
        float delayMs;
        int expectedFrame;
    };
    // 5,000 frames run as two chunks, so a 100 ms delay crosses the chunk boundary.
    const Case cases[] = {{0.0f, 0}, {1.0f, 48}, {0.0104f, 0}, {0.0105f, 1}, {100.0f, 4800}, {250.0f, 4800},
                          {-5.0f, 0}};
    for (const Case& c : cases) {
        BMSubConfig delayed = sub(1);
        delayed.delayMs = c.delayMs;
        BassManagementProcessor p(1, 38400);
        p.configure(config({{0, lfe(0.0f)}}, {delayed}), 48000.0);
        const Pass r = run(p, 2, 5000);
        for (int f = 0; f < 5000; ++f) {
            ASSERT_EQ(r.at(2, f, 1), f == c.expectedFrame ? 1.0f : 0.0f) << c.delayMs << " ms, frame " << f;
        }
        EXPECT_EQ(r.at(2, 0, 0), 1.0f) << "the LFE channel itself is not delayed";
    }
}

TEST(BassManagementProcessor, SubSoloMuteAndPolarity) {
    struct Case {
        std::vector<BMSubConfig> subs;
        float expected1, expected2;
    };
    BMSubConfig inverted = sub(2);
    inverted.phaseInvert = true;
    // Soloing Sub 2 silences Sub 1, muting Sub 1 silences only Sub 1, and phaseInvert flips the
    // sign.
    const Case cases[] = {
        {{sub(1), sub(2)}, 1.0f, 1.0f},
        {{sub(1), sub(2, 0.0f, true)}, 0.0f, 1.0f},
        {{sub(1, 0.0f, false, true), sub(2)}, 0.0f, 1.0f},
        {{sub(1), inverted}, 1.0f, -1.0f},
        {{sub(-1, 0.0f, true), sub(2)}, 1.0f, 1.0f},  // an unassigned soloed slot does not count
    };
    for (const Case& c : cases) {
        BassManagementProcessor p(1, 0);
        BMChannelConfig l = lfe(0.0f);
        p.configure(config({{0, l}}, c.subs), 48000.0);
        const Pass r = run(p, 3, 2);
        EXPECT_EQ(r.at(3, 0, 1), c.expected1);
        EXPECT_EQ(r.at(3, 0, 2), c.expected2);
    }
}

// The Sub's write replaces speaker channel 0 entirely, leaving only the LFE's 0.25 at −6 dB, which
// is 0.25 × 0.5011872.
TEST(BassManagementProcessor, SubOnASpeakerChannelReplacesTheSpeaker) {
    BassManagementProcessor p(2, 0);
    p.configure(config({{0, speaker()}, {1, lfe(-6.0f)}}, {sub(0)}), 48000.0);
    const Pass r = run(p, 2, 2, 0.25f);
    EXPECT_NEAR(r.at(2, 0, 0), 0.25f * 0.5011872f, 1e-7f);
}

// The last configure wins: its 2 ms delay puts the impulse at frame 96, and nothing remains at
// frame 48 from the first 1 ms configuration.
TEST(BassManagementProcessor, SecondStagedConfigurationOverwritesTheFirst) {
    BassManagementProcessor p(2, 38400);
    p.configure(config({{0, speaker(false, 0, 0, 1.0f)}}), 48000.0);
    p.configure(config({{0, speaker(false, 0, 0, 2.0f)}}, {}, "", false), 48000.0);
    EXPECT_FALSE(p.isEnabled());
    p.configure(config({{0, speaker(false, 0, 0, 2.0f)}}), 48000.0);
    EXPECT_TRUE(p.isEnabled());
    const Pass r = run(p, 1, 200);
    EXPECT_EQ(r.buffer[96], 1.0f);
    EXPECT_EQ(r.buffer[48], 0.0f);
}

// Reconfiguring with the same non-empty identity and rate, or with rate 0, keeps the running
// state; an empty identity or a new rate resets it. The 1 ms impulse is due at frame 48, which is
// frame 38 of the second run after 10 frames were already processed.
TEST(BassManagementProcessor, IdenticalConfigurationWithIdentityIsSkipped) {
    struct Case {
        std::string identity;
        double secondRate;
        bool survives;
    };
    const Case cases[] = {{"main#1", 48000.0, true}, {"", 48000.0, false}, {"main#1", 96000.0, false},
                          {"main#1", 0.0, true}};
    for (const Case& c : cases) {
        BassManagementProcessor p(1, 38400);
        const BMConfig cfg = config({{0, speaker(false, 0, 0, 1.0f)}}, {}, c.identity);
        p.configure(cfg, 48000.0);
        run(p, 1, 10);  // impulse in flight, due at frame 48
        p.configure(cfg, c.secondRate);
        const Pass r = run(p, 1, 64, 0.0f);
        EXPECT_EQ(r.buffer[38] != 0.0f, c.survives) << c.identity << " " << c.secondRate;
    }
}

TEST(BassManagementProcessor, LinkwitzRileyCrossoverThroughTheStageSumsFlat) {
    BMChannelConfig main = speaker(true, 124, 100.0f);
    main.sendOn = {true, false, false, false};
    main.lpHz = 100.0f;
    main.lpSlope = 124;
    BassManagementProcessor p(1, 38400);
    p.configure(config({{0, main}}, {sub(1)}), 48000.0);
    for (double f : {30.0, 100.0, 300.0, 2000.0}) {
        const auto out = testing_support::sineThrough([&](float* b, int n, int c) { p.process(b, n, c); }, 2, 0, f,
                                                      48000.0, 48000, 48000);
        EXPECT_NEAR(testing_support::levelDB(out, 2, [](const float* fr) { return double(fr[0]) + fr[1]; }), 0.0,
                    0.01)
            << f;
        if (f == 100.0) {
            EXPECT_NEAR(testing_support::channelLevelDB(out, 2, 0), -6.02, 0.01);
            EXPECT_NEAR(testing_support::channelLevelDB(out, 2, 1), -6.02, 0.01);
        }
    }
}

// Two frames of two channels: NaN and infinite inputs, even through filters and a send, come out
// as zeros, and processOutcome returns 0.
TEST(BassManagementProcessor, NonFiniteInputCountsAsSilence) {
    BMChannelConfig main = speaker(true, 124, 100.0f);
    main.sendOn = {true, false, false, false};
    BassManagementProcessor p(1, 16);
    p.configure(config({{0, main}}, {sub(1)}), 48000.0);
    std::vector<float> buffer = {kNaN, kNaN, std::numeric_limits<float>::infinity(), 0.0f};
    EXPECT_EQ(p.processOutcome(buffer.data(), 2, 2), 0u);
    EXPECT_EQ(buffer, std::vector<float>(4, 0.0f));
}

// Channel counts clamp to 1..64 and delay samples to 0..38400; with a capacity of one, two entries
// are refused as invalid.
TEST(BassManagementProcessor, CapacityIsClamped) {
    EXPECT_EQ(BassManagementProcessor(0, -5).maxChannels(), 1);
    EXPECT_EQ(BassManagementProcessor(0, -5).maxDelaySamples(), 0);
    EXPECT_EQ(BassManagementProcessor(100, 50000).maxChannels(), 64);
    EXPECT_EQ(BassManagementProcessor(100, 50000).maxDelaySamples(), 38400);
    BassManagementProcessor small(1, 0);
    small.configure(config({{0, speaker()}, {1, speaker()}}), 48000.0);
    EXPECT_TRUE(small.validationSnapshot().invalidConfiguration) << "two entries over a capacity of one";
}

}  // namespace
}  // namespace zevro
