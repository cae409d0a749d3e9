/*
 * Holds HeadphoneEQProcessor's side-by-side filtering to bit-identical results against PlainPair,
 * a reference that filters one side at a time. PlainPair runs, per frame, a fade-in step, the
 * preamp, the enabled cookbook bands in double precision with per-side state, and a reset to
 * silence on non-finite output. expectPlainLoopResults feeds copies of the same noise blocks to
 * both and compares the bytes. Because of the byte comparison, NaN payloads and −0 must match too,
 * and the processor must make no heap operation. The test repeats this over band counts, buffer
 * widths, pair positions and lane register widths.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Platform/RealTime/DenormalGuard.h"
#include "Support/AwkwardNoise.h"
#include "Support/LaneRegisterWidths.h"
#include "Support/RealtimeAssertions.h"
#include "ZevroCore/DSP/BiquadFilter.h"
#include "ZevroCore/DSP/HeadphoneEQProcessor.h"

namespace zevro {
namespace {

// The one-side-at-a-time loop the processor ran before it filtered the pair
// side by side: the fade-in from silence, a preamp, the enabled bands in
// order, and a side whose output went non-finite restarting from silence.
class PlainPair {
public:
    // Disabled bands are dropped and Q is floored at 0.1. The band types are cast directly to
    // EQBandShape.
    PlainPair(const HeadphoneEQConfig& config, double rate)
        : left_(config.leftChannel), right_(config.rightChannel) {
        for (const RoomEQBand& band : config.bands) {
            if (!band.enabled) continue;
            coeffs_.push_back(cookbookSection(static_cast<EQBandShape>(band.type), band.frequencyHz, band.gainDB,
                                              std::max<double>(band.q, 0.1), rate));
        }
        // For example, the −3 dB preamp used below gives about 0.708.
        preamp_ = std::pow(10.0, config.preampDB / 20.0);
        // The fade lasts round(rate × 5 ms) frames, at least one. At 48 kHz that is 240 frames, so
        // step_ is 1/240.
        step_ = 1.0f / static_cast<float>(std::max(1, static_cast<int>(std::round(rate * 0.005))));
    }

    void process(float* interleaved, std::int64_t frames, std::int64_t channels) {
        platform::DenormalGuard denormals;
        for (std::int64_t f = 0; f < frames; ++f) {
            // The mix advances before the frame is filtered, so the first frame already uses
            // step_. It snaps to exactly 1 when it comes within 1% of a step or passes 1, so float
            // rounding cannot leave it just below 1.
            if (mix_ != 1.0f) {
                float next = mix_ + step_;
                if (std::fabs(1.0f - next) < step_ * 0.01f || next > 1.0f) next = 1.0f;
                mix_ = next;
            }
            for (int side = 0; side < 2; ++side) {
                // In an interleaved buffer the sample of channel c in frame f sits at f·channels +
                // c.
                float& sample = interleaved[f * channels + (side == 0 ? left_ : right_)];
                const double x = sample;
                auto& state = states_[static_cast<std::size_t>(side)];
                double y = preamp_ * x;
                for (std::size_t b = 0; b < coeffs_.size(); ++b) {
                    const BiquadCoefficients& k = coeffs_[b];
                    // Each band reads and updates its own two doubles of this side's state, at
                    // offsets 2b and 2b + 1.
                    y = biquadStep(k.b0, k.b1, k.b2, k.a1, k.a2, y, state[b * 2], state[b * 2 + 1]);
                }
                // At full mix the output is the filtered value exactly. During the fade it
                // interpolates from dry to wet in double.
                const double wet = mix_ == 1.0f ? y : (y - x) * static_cast<double>(mix_) + x;
                const float out = static_cast<float>(wet);
                // A non-finite result clears only this side's history and passes the input sample
                // through unchanged, even if that input is itself NaN or Inf.
                if (!std::isfinite(out)) {
                    state.fill(0.0);
                    sample = static_cast<float>(x);
                } else {
                    sample = out;
                }
            }
        }
    }

private:
    std::int64_t left_;
    std::int64_t right_;
    std::vector<BiquadCoefficients> coeffs_;
    double preamp_ = 1.0;
    float step_ = 1.0f;
    float mix_ = 0.0f;
    // There are 20 state doubles per side, two per band, which covers at most 10 bands.
    std::array<std::array<double, 20>, 2> states_{};
};

HeadphoneEQConfig pairCurve(int bands, std::int64_t left, std::int64_t right) {
    // The fields are, in order: enabled, left channel, right channel, preamp of −3 dB, bands, and
    // profile name.
    HeadphoneEQConfig config{true, left, right, -3.0f, {}, "profile"};
    for (int b = 0; b < bands; ++b) {
        // Band b is disabled only when b = 2. Its type is b % 3, its frequency 40(b+1)(b+2) Hz
        // (80, 240, 480 …), its gain (b % 5)·2 − 4 dB and its Q 0.7 + 0.4b.
        config.bands.push_back(RoomEQBand{b != 2, b % 3, 40.0f * static_cast<float>((b + 1) * (b + 2)),
                                          static_cast<float>(b % 5) * 2.0f - 4.0f, 0.7f + 0.4f * static_cast<float>(b)});
    }
    return config;
}

void expectPlainLoopResults(int bands, std::int64_t channels, std::int64_t left, std::int64_t right) {
    const HeadphoneEQConfig config = pairCurve(bands, left, right);
    HeadphoneEQProcessor processor;
    ASSERT_EQ(processor.configure(config, 48000.0), HeadphoneEQReject::none);
    PlainPair plain(config, 48000.0);
    std::uint32_t seed = 5;
    // The odd block sizes carry filter and fade state across block boundaries, and each block gets
    // a new noise seed.
    for (const std::int64_t frames : {100, 1024, 7, 513, 1024}) {
        std::vector<float> a = testing_support::awkwardNoise(frames, channels, seed++);
        std::vector<float> b = a;
        ASSERT_EQ(testing_support::heapOperationsInRealtime([&] { processor.process(a.data(), frames, channels); }),
                  0u);
        plain.process(b.data(), frames, channels);
        // The predicate compares raw bytes, so the first mismatch is the first bit difference,
        // including NaN payloads and signed zeros.
        const auto differ = std::mismatch(a.begin(), a.end(), b.begin(), [](float x, float y) {
            return std::memcmp(&x, &y, sizeof x) == 0;
        });
        ASSERT_EQ(differ.first, a.end()) << "block of " << frames << ", first difference at frame "
                                         << (differ.first - a.begin()) / channels << " channel "
                                         << (differ.first - a.begin()) % channels << ": " << *differ.first
                                         << " against " << *differ.second;
    }
}

// The fade-in, every band count and a pair anywhere in a wider buffer, over
// NaN, ±Inf, denormals, −0 and overflowing samples, at every register width.
TEST(HeadphoneEQPair, SideBySideMatchesThePlainLoopBitForBit) {
    testing_support::forEachLaneRegisterWidth([] {
        for (const int bands : {0, 1, 3, 10}) {
            SCOPED_TRACE(testing::Message() << bands << " bands");
            expectPlainLoopResults(bands, 2, 0, 1);
            // With seven channels the pair sits at 5 and 2, in reverse order and away from the
            // buffer's edges.
            expectPlainLoopResults(bands, 7, 5, 2);
        }
    });
}

}  // namespace
}  // namespace zevro
