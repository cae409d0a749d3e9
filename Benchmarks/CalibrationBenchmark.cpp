// Speaker calibration, ten bands, a delay and a gain on every channel, on
// fresh noise each block (refilled outside the timed region). Targets: 64
// channels under 1.5 % of the block, and no slower than the plain per-channel
// loop doing the same work (double sections, the same non-finite checks).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "BlockBudget.h"
#include "Platform/RealTime/DenormalGuard.h"
#include "ZevroCore/DSP/BiquadFilter.h"
#include "ZevroCore/DSP/OutputCalibrationProcessor.h"

namespace {

using zevro::CalBand;
using zevro::CalChannel;
using zevro::CalConfig;
using zevro::OutputCalibrationProcessor;

// Each channel gets ten bands, a −1.5 dB gain and a delay of 0.5 + 0.25 × (c % 8) ms, from 0.5 up
// to 2.25 ms. The owner string becomes every channel's stateIdentity.
CalConfig tenBandConfig(int channels, const std::string& owner = "bench") {
    CalConfig config{true, {}};
    for (int c = 0; c < channels; ++c) {
        CalChannel ch;
        ch.outCh = c;
        ch.delayMs = 0.5f + 0.25f * static_cast<float>(c % 8);
        ch.gainDB = -1.5f;
        ch.stateIdentity = owner;
        // The band type cycles with b % 3, and frequencies run 60, 120, … up to 600 Hz.
        for (int b = 0; b < 10; ++b) ch.bands.push_back(CalBand{b % 3, 60.0f * static_cast<float>(b + 1), 2.0f, 1.2f});
        config.channels.push_back(ch);
    }
    return config;
}

void BM_Calibration(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    OutputCalibrationProcessor processor;
    // The processor is configured once, so its filter and delay state carry on from block to
    // block.
    processor.configure(tenBandConfig(channels), kBlockRate);
    const std::vector<float> source = noiseBlock(channels, 12345);
    std::vector<float> buffer = source;
    for (auto _ : state) {
        state.PauseTiming();
        buffer = source;
        state.ResumeTiming();
        processor.process(buffer.data(), kBlockFrames, channels);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    reportBlockCost(state);
}
BENCHMARK(BM_Calibration)->Arg(12)->Arg(64);

// The pull that adopts a new bank whose owner changed on every channel, so
// every channel's history is cleared: no longer a whole delay line each.
void BM_CalibrationAdoptingBank(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    OutputCalibrationProcessor processor;
    // The two configurations differ only in owner, so changing between them changes every
    // channel's state identity.
    const CalConfig banks[2] = {tenBandConfig(channels, "a"), tenBandConfig(channels, "b")};
    const std::vector<float> source = noiseBlock(channels, 12345);
    std::vector<float> buffer = source;
    int next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        buffer = source;
        // Configuring stays untimed. next alternates 0, 1, 0, …, so every timed process() adopts a
        // bank whose owner has just changed.
        processor.configure(banks[next], kBlockRate);
        next = 1 - next;
        state.ResumeTiming();
        processor.process(buffer.data(), kBlockFrames, channels);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    reportBlockCost(state);
}
BENCHMARK(BM_CalibrationAdoptingBank)->Arg(64);

// Plain scalar reference doing the same work one channel at a time: ten
// double sections with the per-sample non-finite checks, a ring delay and
// a gain, each checked.
void BM_CalibrationReference(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    const CalConfig config = tenBandConfig(channels);
    // Five coefficients per band, from the processor's own biquad function, so both loops filter
    // with the same values.
    std::vector<std::array<std::array<double, 5>, 10>> coeffs(static_cast<std::size_t>(channels));
    std::vector<int> delays(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c) {
        const CalChannel& ch = config.channels[static_cast<std::size_t>(c)];
        for (int b = 0; b < 10; ++b) {
            const CalBand& band = ch.bands[static_cast<std::size_t>(b)];
            coeffs[static_cast<std::size_t>(c)][static_cast<std::size_t>(b)] =
                OutputCalibrationProcessor::biquad(band.type, band.frequencyHz, band.gainDB, band.q, kBlockRate);
        }
        // The delay is floored to whole samples: 0.5 ms gives 24 samples, 0.75 ms gives 36 and
        // 2.25 ms gives 108.
        delays[static_cast<std::size_t>(c)] = static_cast<int>(std::floor(kBlockRate * ch.delayMs / 1000.0));
    }
    const int ringLength = 38401;
    std::vector<float> rings(static_cast<std::size_t>(channels) * ringLength, 0.0f);
    std::vector<int> writes(static_cast<std::size_t>(channels), 0);
    // Two state values per band, ten bands: 20 doubles per channel.
    std::vector<double> states(static_cast<std::size_t>(channels) * 20, 0.0);
    // 10^(−1.5/20) ≈ 0.841.
    const float gain = static_cast<float>(std::pow(10.0, -1.5 / 20.0));
    const std::vector<float> source = noiseBlock(channels, 12345);
    std::vector<float> buffer = source;
    zevro::platform::DenormalGuard denormals;  // as on the audio thread
    for (auto _ : state) {
        state.PauseTiming();
        buffer = source;
        state.ResumeTiming();
        for (int c = 0; c < channels; ++c) {
            const auto& k = coeffs[static_cast<std::size_t>(c)];
            double* s = states.data() + static_cast<std::size_t>(c) * 20;
            float* ring = rings.data() + static_cast<std::size_t>(c) * ringLength;
            int w = writes[static_cast<std::size_t>(c)];
            const int d = delays[static_cast<std::size_t>(c)];
            for (int f = 0; f < kBlockFrames; ++f) {
                float& sample = buffer[static_cast<std::size_t>(f) * static_cast<std::size_t>(channels) +
                                       static_cast<std::size_t>(c)];
                double x = std::isfinite(sample) ? sample : 0.0;
                for (int b = 0; b < 10; ++b) {
                    const auto& q = k[static_cast<std::size_t>(b)];
                    const double y = zevro::biquadStep(q[0], q[1], q[2], q[3], q[4], x, s[b * 2], s[b * 2 + 1]);
                    // One non-finite output or state clears all 20 of the channel's states and
                    // silences the sample. The break skips the remaining bands.
                    if (!std::isfinite(y) || !std::isfinite(s[b * 2]) || !std::isfinite(s[b * 2 + 1])) {
                        std::fill_n(s, 20, 0.0);
                        x = 0.0;
                        break;
                    }
                    x = y;
                }
                // The sample is written before the delayed one is read, so a delay of 0 returns
                // the current sample.
                ring[w] = static_cast<float>(x);
                int r = w - d;
                if (r < 0) r += ringLength;
                float v = ring[r];
                if (!std::isfinite(v)) v = 0.0f;
                if (++w == ringLength) w = 0;
                const float out = gain * v;
                sample = std::isfinite(out) ? out : 0.0f;
            }
            // The write index is saved, so the next block continues each ring where this one
            // stopped.
            writes[static_cast<std::size_t>(c)] = w;
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    reportBlockCost(state);
}
// The same channel counts as BM_Calibration, so the two pair row by row.
BENCHMARK(BM_CalibrationReference)->Arg(12)->Arg(64);

}  // namespace

BENCHMARK_MAIN();
