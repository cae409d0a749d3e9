/*
 * Checks OutputCalibrationProcessor, which processes calibration channels side by side in lanes,
 * against PlainCalibration, a per-channel, per-sample reference. The reference applies up to ten
 * biquad bands, a delay ring, and a clamped gain with polarity. Each case configures both from the
 * same CalConfig at 48 kHz and sizes the reference ring from the processor's maxDelaySamples. It
 * then feeds both the same noise blocks of uneven lengths and requires byte-equal output with no
 * heap calls. The second test writes a NaN into one band's state in both through the friend
 * struct, to show the repair matches the plain loop.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "Platform/RealTime/DenormalGuard.h"
#include "Support/AwkwardNoise.h"
#include "Support/LaneRegisterWidths.h"
#include "Support/RealtimeAssertions.h"
#include "ZevroCore/DSP/BiquadFilter.h"
#include "ZevroCore/DSP/OutputCalibrationProcessor.h"

namespace zevro {

struct OutputCalibrationProcessorTestAccess {
    /// Stands for a section that went non-finite in the middle of a run.
    static void poisonState(OutputCalibrationProcessor& p, std::int64_t channel, int band) {
        // Writes NaN into the first state value of the given band of one channel.
        p.stateOf(channel, band, 0) = std::numeric_limits<double>::quiet_NaN();
    }
};

namespace {

using testing_support::awkwardNoise;

// The per-channel, per-sample loop the processor ran before it processed
// channels side by side; results must match it bit for bit.
class PlainCalibration {
public:
    explicit PlainCalibration(const CalConfig& config, double rate, std::int64_t ringPlaces)
        : places_(static_cast<int>(ringPlaces)) {
        for (const CalChannel& ch : config.channels) {
            Channel c;
            c.out = ch.outCh;
            c.rejected = !OutputCalibrationProcessor::isValid(ch, rate);
            // The gain is clamped to the range -60 to 24 dB before the conversion to linear. For
            // example, -3 dB gives 10^(-3/20) ≈ 0.708, and polarity inversion flips the sign.
            const double g = ch.gainDB < 24.0f ? std::pow(10.0, std::max(ch.gainDB, -60.0f) / 20.0)
                                               : std::pow(10.0, 24.0 / 20.0);
            c.gain = static_cast<float>(ch.polarityInvert ? -g : g);
            const double ms = std::clamp<double>(ch.delayMs, 0.0, OutputCalibrationProcessor::maxDelayMs);
            // The delay is the number of whole samples, capped at places − 1 so the read position
            // stays inside the ring. For example, 0.37 ms at 48 kHz gives 17.76, which becomes 17
            // samples.
            c.delay = static_cast<int>(std::min<double>(std::floor(rate * ms / 1000.0), places_ - 1));
            // Bands past the tenth are dropped. This matches the 20 state doubles, two per band.
            for (std::size_t b = 0; b < std::min<std::size_t>(ch.bands.size(), 10); ++b) {
                const CalBand& band = ch.bands[b];
                c.coeffs.push_back(OutputCalibrationProcessor::biquad(band.type, band.frequencyHz, band.gainDB,
                                                                      band.q, rate));
            }
            c.ring.assign(static_cast<std::size_t>(places_), 0.0f);
            channels_.push_back(std::move(c));
        }
    }

    void poison(std::int64_t out, int band) {
        for (Channel& c : channels_) {
            // Sets the first state value of that band for every channel on this output. The next
            // sample then takes the non-finite repair path.
            if (c.out == out) c.state[static_cast<std::size_t>(band) * 2] = std::numeric_limits<double>::quiet_NaN();
        }
    }

    void process(float* interleaved, std::int64_t frames, std::int64_t channels) {
        platform::DenormalGuard denormals;
        for (Channel& c : channels_) {
            // Channels past the buffer width are skipped. Their rings and states stay as they
            // were.
            if (c.out >= channels) continue;
            for (std::int64_t f = 0; f < frames; ++f) {
                float& s = interleaved[f * channels + c.out];
                if (c.rejected) {
                    s = 0.0f;
                    continue;
                }
                // A non-finite input enters the filters as 0.
                double x = std::isfinite(s) ? s : 0.0;
                for (std::size_t b = 0; b < c.coeffs.size(); ++b) {
                    const auto& k = c.coeffs[b];
                    double& s1 = c.state[b * 2];
                    double& s2 = c.state[b * 2 + 1];
                    const double y = biquadStep(k[0], k[1], k[2], k[3], k[4], x, s1, s2);
                    // If any band's output or state goes non-finite, all of this channel's band
                    // state is cleared and the sample continues as 0 through the delay and the
                    // gain. Other channels are not touched.
                    if (!std::isfinite(y) || !std::isfinite(s1) || !std::isfinite(s2)) {
                        c.state.fill(0.0);
                        x = 0.0;
                        break;
                    }
                    x = y;
                }
                float v = static_cast<float>(x);
                // The write comes before the read, and the read is `delay` places behind. For
                // example, with the write at 3, a delay of 17 and 100 places, the read is at 86.
                if (c.delay > 0) {
                    c.ring[static_cast<std::size_t>(c.write)] = v;
                    int read = c.write - c.delay;
                    if (read < 0) read += places_;
                    v = c.ring[static_cast<std::size_t>(read)];
                    if (!std::isfinite(v)) v = 0.0f;
                    if (++c.write == places_) c.write = 0;
                }
                const float out = c.gain * v;
                s = std::isfinite(out) ? out : 0.0f;
            }
        }
    }

private:
    struct Channel {
        std::int64_t out = 0;
        bool rejected = false;
        float gain = 1.0f;
        int delay = 0;
        std::vector<std::array<double, 5>> coeffs;
        std::array<double, 20> state{};
        std::vector<float> ring;
        int write = 0;
    };
    int places_;
    std::vector<Channel> channels_;
};

CalChannel mixedChannel(int out, int seed) {
    CalChannel ch;
    ch.outCh = out;
    // Every property is derived from the seed, so lanes in one group differ in delay, gain,
    // polarity and band count.
    ch.delayMs = static_cast<float>(seed % 5) * 0.37f;
    ch.gainDB = static_cast<float>(seed % 7) - 3.0f;
    ch.polarityInvert = seed % 3 == 0;
    const int bands = seed % 11;  // 0…10, so lanes of a group differ
    for (int b = 0; b < bands; ++b) {
        ch.bands.push_back(CalBand{b % 3, 35.0f * static_cast<float>(b + 1) * static_cast<float>(1 + seed % 4),
                                   static_cast<float>((b * 5 + seed) % 13) - 6.0f, 0.5f + 0.3f * static_cast<float>(b)});
    }
    if (seed % 17 == 5) ch.bands.push_back(CalBand{0, 1000.0f, 3.0f, 1.0f});  // an eleventh band is ignored
    // Replaces all bands with a type-9 band. isValid then refuses the channel, and the reference
    // writes zeros for it.
    if (seed % 19 == 7) ch.bands = {CalBand{9, 100.0f, 0.0f, 1.0f}};        // refused: the channel is silenced
    return ch;
}

struct LaneCase {
    const char* name;
    std::int64_t channels;  // width of the buffer
    CalConfig config;
};

std::vector<LaneCase> laneCases() {
    CalConfig uniform{true, {}};
    for (int c = 0; c < 64; ++c) {
        CalChannel ch = mixedChannel(c, 10);
        // Seed 10 gives ten bands on every channel. Here only the delay varies, from 0 to 1.75 ms.
        ch.delayMs = 0.25f * static_cast<float>(c % 8);
        uniform.channels.push_back(ch);
    }
    CalConfig mixed{true, {}};
    for (int c = 0; c < 64; ++c) {
        if (c % 7 == 3) continue;  // inactive lanes in every group
        mixed.channels.push_back(mixedChannel(c, c * 13 + 1));
    }
    CalConfig narrow{true, {}};
    for (int c = 0; c < 12; c += 1) narrow.channels.push_back(mixedChannel(c, c * 5 + 2));
    // Outputs 17, 40 and 63 fall in different lane groups.
    CalConfig sparse{true, {mixedChannel(17, 10), mixedChannel(40, 21), mixedChannel(63, 32)}};
    return {
        {"64 channels, ten bands each", 64, uniform},
        {"mixed bands, refusals, gaps", 64, mixed},
        {"a buffer wider than 64 channels", 70, mixed},
        {"a partial lane group", 12, narrow},
        {"a partial group of a 20-channel buffer", 20, narrow},
        {"a few channels far apart", 64, sparse},
    };
}

void expectPlainLoopResults(const LaneCase& c) {
    // Block lengths mix powers of two and odd sizes, so filter state and ring positions carry
    // across uneven boundaries.
    const std::int64_t blockSizes[] = {1024, 300, 7, 256, 513};
    OutputCalibrationProcessor lanes;
    lanes.configure(c.config, 48000.0);
    // The reference ring takes the processor's size, so both cap delays at the same number of
    // samples.
    PlainCalibration plain(c.config, 48000.0, lanes.maxDelaySamples());
    std::uint32_t seed = 99;
    for (std::int64_t frames : blockSizes) {
        std::vector<float> a = awkwardNoise(frames, c.channels, seed++);
        std::vector<float> b = a;
        ASSERT_EQ(testing_support::heapOperationsInRealtime([&] { lanes.process(a.data(), frames, c.channels); }), 0u);
        plain.process(b.data(), frames, c.channels);
        ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << "block of " << frames;
    }
}

TEST(OutputCalibrationLanes, ChannelsSideBySideMatchThePlainLoopBitForBit) {
    testing_support::forEachLaneRegisterWidth([] {
        for (const LaneCase& c : laneCases()) {
            SCOPED_TRACE(c.name);
            expectPlainLoopResults(c);
        }
    });
}

// A section that goes non-finite is repaired in its own channel only, exactly
// as the plain loop does it, while its neighbours in the group run on.
TEST(OutputCalibrationLanes, ANonFiniteSectionIsRepairedLikeThePlainLoop) {
    // Index 1 is the case with mixed bands, refusals and gaps.
    const LaneCase c = laneCases()[1];
    for (const std::int64_t channel : {0, 6, 31, 62}) {
        SCOPED_TRACE(channel);
        OutputCalibrationProcessor lanes;
        lanes.configure(c.config, 48000.0);
        PlainCalibration plain(c.config, 48000.0, lanes.maxDelaySamples());
        for (int block = 0; block < 3; ++block) {
            // The poison is written before block 1, so block 0 checks the clean state, block 1 the
            // repair, and block 2 the running on after it.
            if (block == 1) {
                OutputCalibrationProcessorTestAccess::poisonState(lanes, channel, 0);
                plain.poison(channel, 0);
            }
            std::vector<float> a = awkwardNoise(400, 64, static_cast<std::uint32_t>(block + 7));
            std::vector<float> b = a;
            lanes.process(a.data(), 400, 64);
            plain.process(b.data(), 400, 64);
            ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << "block " << block;
        }
    }
}

}  // namespace
}  // namespace zevro
