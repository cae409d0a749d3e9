/*
 * Times the bass-management processor on 12 and 60 speakers plus four Subs against a plain scalar
 * loop doing the same filtering, summing and delaying by hand. speakersAndFourSubs builds the one
 * configuration both use. The reference reads its low-pass corners and delays from that
 * configuration and builds its coefficients through zevro's crossover functions. Every block
 * starts from the same noise, copied back outside the timed region, while filter and delay state
 * carry over from block to block. Both report through reportBlockCost, so their budget fractions
 * compare directly.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <vector>

#include "BlockBudget.h"
#include "Platform/RealTime/DenormalGuard.h"
#include "ZevroCore/DSP/BassManagementProcessor.h"

namespace {

using zevro::BassManagementProcessor;
using zevro::BiquadCoefficients;
using zevro::BMChannelConfig;
using zevro::BMConfig;
using zevro::BMSubConfig;

// Speakers on channels 0…n−1 (LFE on 3) and four Subs after them: 7.1.4 in
// 16 channels, and 60 speakers in 64 channels. Fresh noise every block,
// refilled outside the timed region.
constexpr int kLFE = 3;

// Channels are interleaved, speakers first and then the four Subs, so a buffer needs speakers + 4
// channels. The LFE on channel 3 has on set to false and a 120 Hz low-pass, where every other
// speaker has 80 Hz.
BMConfig speakersAndFourSubs(int speakers) {
    BMConfig config;
    config.stateIdentity = "bench";
    config.enabled = true;
    config.lfeFilterOn = true;
    for (int c = 0; c < speakers; ++c) {
        BMChannelConfig cfg;
        cfg.on = c != kLFE;
        cfg.isLFE = c == kLFE;
        cfg.hpHz = 80.0f;
        cfg.hpSlope = 124;
        cfg.lpHz = c == kLFE ? 120.0f : 80.0f;
        cfg.lpSlope = 124;
        cfg.sendOn = {true, true, true, true};
        cfg.sendDB = {-6.0f, -6.0f, -6.0f, -6.0f};
        // Delays cycle through 0, 0.3, 0.6 and 0.9 ms by c % 4. At 48 kHz the reference rounds
        // these to 0, 14, 29 and 43 samples.
        cfg.delayMs = 0.3f * static_cast<float>(c % 4);
        config.channels.push_back({c, cfg});
    }
    for (int k = 0; k < 4; ++k) {
        BMSubConfig sub;
        // Sub k is written to channel speakers + k (12 to 15 with 12 speakers) and delayed 1 + k
        // ms, which is 48, 96, 144 and 192 samples.
        sub.outCh = speakers + k;
        sub.delayMs = 1.0f + static_cast<float>(k);
        config.subs.push_back(sub);
    }
    return config;
}

void BM_BassManagementFourSubs(benchmark::State& state) {
    const int speakers = static_cast<int>(state.range(0));
    const int channels = speakers + 4;
    BassManagementProcessor processor(64, 38400);
    processor.configure(speakersAndFourSubs(speakers), kBlockRate);
    const std::vector<float> source = noiseBlock(channels, 777);
    std::vector<float> buffer = source;
    for (auto _ : state) {
        // The refill stays untimed, so only process() is measured. Restoring the input does not
        // reset the filters or delays.
        state.PauseTiming();
        buffer = source;
        state.ResumeTiming();
        processor.process(buffer.data(), kBlockFrames, channels);
        // Without these two calls the compiler could drop writes that nothing reads afterwards.
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    reportBlockCost(state);
}
BENCHMARK(BM_BassManagementFourSubs)->ArgName("speakers")->Arg(12)->Arg(60);

// Plain scalar reference of the same formulas and checks: two 64-bit sections
// each way (a non-finite one clears itself), four Sub sums, whole-sample
// delay rings, non-finite input and Sub sums taken as silence.
struct Section {
    // k holds the section's coefficients. s1 and s2 are its two state values, kept in double.
    BiquadCoefficients k;
    double s1 = 0.0, s2 = 0.0;
    // Transposed direct form II, computed in double. If the output or either state is not finite,
    // both states are cleared and the sample returns as silence, so a NaN cannot circulate in the
    // feedback.
    float run(float x) {
        const double y = k.b0 * x + s1;
        s1 = s2 + k.b1 * x - k.a1 * y;
        s2 = k.b2 * x - k.a2 * y;
        const float out = static_cast<float>(y);
        if (!std::isfinite(out) || !std::isfinite(s1) || !std::isfinite(s2)) {
            s1 = 0.0;
            s2 = 0.0;
            return 0.0f;
        }
        return out;
    }
};

// Each call writes the new sample and then reads delay samples back, wrapping below zero. Example:
// write 5 with delay 14 reads slot 38392. A delay of 0 returns the sample just written. delay must
// stay under 38401.
struct Ring {
    std::vector<float> data = std::vector<float>(38401, 0.0f);
    int write = 0, delay = 0;
    float run(float x) {
        data[static_cast<std::size_t>(write)] = x;
        int r = write - delay;
        if (r < 0) r += 38401;
        const float out = data[static_cast<std::size_t>(r)];
        if (++write == 38401) write = 0;
        return out;
    }
};

void BM_BassManagementFourSubsReference(benchmark::State& state) {
    const int speakers = static_cast<int>(state.range(0));
    const int channels = speakers + 4;
    const BMConfig config = speakersAndFourSubs(speakers);
    // Two cascaded sections per direction for each speaker, all at Q 0.7071068.
    std::vector<std::array<Section, 2>> hp(static_cast<std::size_t>(speakers)), lp(static_cast<std::size_t>(speakers));
    std::vector<Ring> rings(static_cast<std::size_t>(speakers));
    std::array<Ring, 4> subRings{};
    for (int c = 0; c < speakers; ++c) {
        const auto& cfg = config.channels[static_cast<std::size_t>(c)].cfg;
        for (int s = 0; s < 2; ++s) {
            // The high-pass is fixed at 80 Hz, matching hpHz. The low-pass takes cfg.lpHz, so the
            // LFE gets 120 Hz.
            hp[static_cast<std::size_t>(c)][static_cast<std::size_t>(s)].k = zevro::crossoverHighPass(80.0, 0.7071068, kBlockRate);
            lp[static_cast<std::size_t>(c)][static_cast<std::size_t>(s)].k = zevro::crossoverLowPass(cfg.lpHz, 0.7071068, kBlockRate);
        }
        rings[static_cast<std::size_t>(c)].delay = static_cast<int>(std::round(kBlockRate * cfg.delayMs / 1000.0));
    }
    for (int k = 0; k < 4; ++k) subRings[static_cast<std::size_t>(k)].delay = static_cast<int>(std::round(kBlockRate * (1.0 + k) / 1000.0));
    // 10^(−6/20) ≈ 0.501: the −6 dB send that every non-LFE speaker makes to each Sub.
    const float send = std::pow(10.0f, -6.0f / 20.0f);
    // Laid out Sub by Sub: Sub k at frame f sits at k × kBlockFrames + f.
    std::vector<float> sums(static_cast<std::size_t>(kBlockFrames) * 4);
    const std::vector<float> source = noiseBlock(channels, 777);
    std::vector<float> buffer = source;
    zevro::platform::DenormalGuard denormals;  // as on the audio thread
    for (auto _ : state) {
        state.PauseTiming();
        buffer = source;
        state.ResumeTiming();
        // Speakers add into the sums, so they must start from zero every block.
        std::fill(sums.begin(), sums.end(), 0.0f);
        for (int c = 0; c < speakers; ++c) {
            auto& h = hp[static_cast<std::size_t>(c)];
            auto& l = lp[static_cast<std::size_t>(c)];
            auto& ring = rings[static_cast<std::size_t>(c)];
            for (int f = 0; f < kBlockFrames; ++f) {
                float& s = buffer[static_cast<std::size_t>(f) * channels + static_cast<std::size_t>(c)];
                const float x = std::isfinite(s) ? s : 0.0f;
                // Every speaker, the LFE included, is low-passed and sent to all four Subs. The
                // LFE is sent at unity gain.
                const float low = l[1].run(l[0].run(x));
                const float gain = c == kLFE ? 1.0f : send;
                for (int k = 0; k < 4; ++k) sums[static_cast<std::size_t>(k * kBlockFrames + f)] += low * gain;
                // The LFE keeps its low band in place of a high-pass. Every speaker then goes
                // through its own delay ring.
                s = ring.run(c == kLFE ? low : h[1].run(h[0].run(x)));
            }
        }
        // The Subs run after every speaker has been summed, because each frame's sum needs every
        // speaker's contribution.
        for (int k = 0; k < 4; ++k) {
            Ring& sub = subRings[static_cast<std::size_t>(k)];
            for (int f = 0; f < kBlockFrames; ++f) {
                buffer[static_cast<std::size_t>(f) * channels + static_cast<std::size_t>(speakers + k)] =
                    sub.run(std::isfinite(sums[static_cast<std::size_t>(k * kBlockFrames + f)])
                                ? sums[static_cast<std::size_t>(k * kBlockFrames + f)]
                                : 0.0f);
            }
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    reportBlockCost(state);
}
BENCHMARK(BM_BassManagementFourSubsReference)->ArgName("speakers")->Arg(12)->Arg(60);

}  // namespace

// Each benchmark takes the same speaker counts as BM_BassManagementFourSubs, so the two tables
// pair row by row.
BENCHMARK_MAIN();
