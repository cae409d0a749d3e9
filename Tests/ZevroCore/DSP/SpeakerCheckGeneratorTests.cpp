/*
 * Checks the speaker-check generator against interleaved multichannel blocks. While inactive, it
 * must leave the programme bit for bit. While active, it silences every other channel and fills
 * the chosen one with pink noise or a sine at the configured level. The gain ramps linearly by
 * 1/240 per frame when the signal is switched on or off, and moving the signal to another channel
 * keeps the gain already reached. Each generator gets a Config and a sample rate through
 * configure, then process runs once per block.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Support/RealtimeAssertions.h"
#include "ZevroCore/DSP/SpeakerCheckGenerator.h"

using namespace zevro;
using testing_support::heapOperationsInRealtime;
using Config = SpeakerCheckGenerator::Config;
using Kind = SpeakerCheckGenerator::Kind;

namespace {

// Fills frames × channels interleaved samples with a 0.3-amplitude sine of the sample index, so
// any channel the generator zeroes or rewrites shows up as a change.
std::vector<float> programme(std::int64_t frames, std::int64_t channels) {
    std::vector<float> block(static_cast<std::size_t>(frames * channels));
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = 0.3f * std::sin(0.37f * static_cast<float>(i));
    return block;
}

// De-interleaves one channel by stepping through the block in strides of channels, starting at
// that channel's offset; callers keep channel below channels.
std::vector<float> channelOf(const std::vector<float>& block, std::int64_t channels, std::int64_t channel) {
    std::vector<float> samples;
    for (std::size_t i = static_cast<std::size_t>(channel); i < block.size(); i += channels) samples.push_back(block[i]);
    return samples;
}

bool allZero(const std::vector<float>& samples) {
    for (float x : samples) {
        if (x != 0.0f) return false;
    }
    return true;
}

// Raw value 0 maps to pink and 1 to tone; anything else, negative values included, gives nullopt
// rather than a kind.
TEST(SpeakerCheckGenerator, KindsHaveFixedRawValues) {
    EXPECT_EQ(SpeakerCheckGenerator::kindFromRawValue(0), Kind::pink);
    EXPECT_EQ(SpeakerCheckGenerator::kindFromRawValue(1), Kind::tone);
    EXPECT_EQ(SpeakerCheckGenerator::kindFromRawValue(2), std::nullopt);
    EXPECT_EQ(SpeakerCheckGenerator::kindFromRawValue(-1), std::nullopt);
}

TEST(SpeakerCheckGenerator, InactiveGeneratorPassesTheProgrammeBitForBit) {
    SpeakerCheckGenerator generator;
    EXPECT_FALSE(generator.isActive());
    std::vector<float> block = programme(512, 8);
    const std::vector<float> original = block;
    generator.process(block.data(), 512, 8);
    // memcmp compares bytes, so swapping 0 for -0 or altering a NaN payload would fail here where
    // float equality would not.
    EXPECT_EQ(std::memcmp(block.data(), original.data(), block.size() * sizeof(float)), 0);
    // Configured but inactive: still untouched.
    generator.configure(Config{false, 2, Kind::tone, -6.0f, 500.0f}, 44'100.0);
    generator.process(block.data(), 512, 8);
    EXPECT_EQ(std::memcmp(block.data(), original.data(), block.size() * sizeof(float)), 0);
}

TEST(SpeakerCheckGenerator, SignalsReachOnlyTheirChannelAtTheirLevel) {
    struct Row {
        const char* name;
        Config config;
        std::int64_t channels;
    };
    const Row rows[] = {
        {"pink −20 dB on 2 of 8", {true, 2, Kind::pink, -20.0f, 1000.0f}, 8},
        {"tone 1 kHz on 5 of 8", {true, 5, Kind::tone, -20.0f, 1000.0f}, 8},
        {"channel 12 of 8", {true, 12, Kind::tone, -6.0f, 1000.0f}, 8},
        {"negative channel", {true, -1, Kind::pink, -6.0f, 1000.0f}, 8},
    };
    // One second at 48 kHz, where a 1 kHz tone has a 48-sample period, which the crossing count
    // below relies on.
    constexpr std::int64_t kFrames = 48'000;
    for (const Row& row : rows) {
        SpeakerCheckGenerator generator;
        generator.configure(row.config, 48'000.0);
        std::vector<float> block = programme(kFrames, row.channels);
        EXPECT_EQ(heapOperationsInRealtime([&] { generator.process(block.data(), kFrames, row.channels); }), 0u);
        for (std::int64_t c = 0; c < row.channels; ++c) {
            const std::vector<float> samples = channelOf(block, row.channels, c);
            // Every channel other than the chosen one must be silenced, not passed through; for
            // channel 12 or -1 no channel matches, so the whole block must be zero.
            if (c != row.config.channel) {
                EXPECT_TRUE(allZero(samples)) << row.name << " channel " << c;
                continue;
            }
            // Skip the 5 ms ramp, then measure.
            double sumSquares = 0.0;
            float peak = 0.0f;
            int crossings = 0;
            // Starting at 480 also keeps samples[i - 1] in range; a sign change between neighbours
            // counts as one crossing.
            for (std::size_t i = 480; i < samples.size(); ++i) {
                sumSquares += static_cast<double>(samples[i]) * samples[i];
                peak = std::max(peak, std::fabs(samples[i]));
                if ((samples[i - 1] < 0.0f) != (samples[i] < 0.0f)) ++crossings;
            }
            // Mean square of the measured samples in power decibels; for -20 dB the mean square is
            // 0.01.
            const double rmsDB = 10.0 * std::log10(sumSquares / static_cast<double>(samples.size() - 480));
            if (row.config.kind == Kind::pink) {
                EXPECT_NEAR(rmsDB, -20.0, 4.0) << row.name;
            } else {
                // The tone's peak equals the linear level, 10^(-20/20) = 0.1 for the tone row
                // here.
                EXPECT_NEAR(peak, std::pow(10.0f, row.config.levelDB / 20.0f), 1e-4) << row.name;
                // 2 zero crossings per 48 samples.
                const double expected = 2.0 * static_cast<double>(samples.size() - 480) / 48.0;
                EXPECT_NEAR(crossings, expected, 2.0) << row.name;
            }
        }
    }
}

TEST(SpeakerCheckGenerator, LevelRampsLinearlyOnAndOff) {
    SpeakerCheckGenerator generator;
    // A quarter-rate tone puts |sin| = 1 on every odd frame, so those samples show the gain.
    generator.configure(Config{true, 0, Kind::tone, -20.0f, 12'000.0f}, 48'000.0);
    // With a constant 0.5 input the checks expect |sample| to equal the gain alone, so the tone
    // replaces the programme on its channel rather than adding to it.
    std::vector<float> block(64, 0.5f);
    generator.process(block.data(), 64, 1);
    const double step = 1.0 / 240.0;
    for (int f = 1; f < 64; f += 2) {
        // The gain rises one step before each frame is written: frame 1 gives 2/240, frame 23
        // gives 24/240 = 0.1, and it holds at 0.1 after that.
        EXPECT_NEAR(std::fabs(block[f]), std::min((f + 1) * step, 0.1), 1e-6) << f;
    }
    // 0.1 is reached after 24 frames: 0.5 ms at 48 kHz.
    EXPECT_NEAR(std::fabs(block[23]), 0.1, 1e-6);

    // Switched off: silenced while the gain falls, untouched afterwards.
    generator.configure(Config{false, 0, Kind::tone, -20.0f, 12'000.0f}, 48'000.0);
    std::vector<float> falling(64, 0.5f);
    generator.process(falling.data(), 64, 1);
    // Falling also steps before each frame: frame 0 has 0.1 - 1/240 and frame 1 has 0.1 - 2/240;
    // the channel stays zeroed once the gain reaches 0 at frame 23.
    EXPECT_NEAR(std::fabs(falling[1]), 0.1 - 2 * step, 1e-6);
    EXPECT_EQ(falling[40], 0.0f);
    std::vector<float> after(64, 0.5f);
    generator.process(after.data(), 64, 1);
    // Once the falling ramp has finished, the inactive generator leaves the block unchanged.
    EXPECT_EQ(after, std::vector<float>(64, 0.5f));
}

TEST(SpeakerCheckGenerator, MovingChannelsKeepsTheGain) {
    SpeakerCheckGenerator generator;
    // At a 0 dB target the 240-frame ramp has finished well within 1,024 frames, so the gain is at
    // 1 before the move.
    generator.configure(Config{true, 2, Kind::tone, 0.0f, 12'000.0f}, 48'000.0);
    std::vector<float> block = programme(1'024, 8);
    generator.process(block.data(), 1'024, 8);
    generator.configure(Config{true, 5, Kind::tone, 0.0f, 12'000.0f}, 48'000.0);
    block = programme(64, 8);
    generator.process(block.data(), 64, 8);
    EXPECT_TRUE(allZero(channelOf(block, 8, 2)));
    // Taking the larger of the first two samples finds the tone's full-scale peak whichever of the
    // two frames it falls on.
    const std::vector<float> moved = channelOf(block, 8, 5);
    // Full level from the first frames on the new channel: no ramp in between.
    EXPECT_NEAR(std::max(std::fabs(moved[0]), std::fabs(moved[1])), 1.0, 1e-5);
}

}  // namespace
