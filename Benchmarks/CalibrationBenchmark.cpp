#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <vector>

#include "BlockBudget.h"
#include "ZevroCore/DSP/OutputCalibrationProcessor.h"

namespace {

using zevro::CalBand;
using zevro::CalChannel;
using zevro::CalConfig;
using zevro::OutputCalibrationProcessor;

CalConfig tenBandConfig(int channels) {
    CalConfig config{true, {}};
    for (int c = 0; c < channels; ++c) {
        CalChannel ch;
        ch.outCh = c;
        ch.delayMs = 0.5f + 0.25f * static_cast<float>(c % 8);
        ch.gainDB = -1.5f;
        for (int b = 0; b < 10; ++b) ch.bands.push_back(CalBand{b % 3, 60.0f * static_cast<float>(b + 1), 2.0f, 1.2f});
        config.channels.push_back(ch);
    }
    return config;
}

void BM_Calibration(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    OutputCalibrationProcessor processor;
    processor.configure(tenBandConfig(channels), kBlockRate);
    const std::vector<float> source = noiseBlock(channels, 12345);
    std::vector<float> buffer = source;
    for (auto _ : state) {
        processor.process(buffer.data(), kBlockFrames, channels);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    reportBlockCost(state);
}
BENCHMARK(BM_Calibration)->Arg(12)->Arg(64);

// Plain scalar reference: ten float biquads, a ring delay and a gain per channel.
void BM_CalibrationReference(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    const CalConfig config = tenBandConfig(channels);
    std::vector<std::array<float, 50>> coeffs(static_cast<std::size_t>(channels));
    std::vector<int> delays(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c) {
        const CalChannel& ch = config.channels[static_cast<std::size_t>(c)];
        for (int b = 0; b < 10; ++b) {
            const CalBand& band = ch.bands[static_cast<std::size_t>(b)];
            const auto k = OutputCalibrationProcessor::biquad(band.type, band.frequencyHz, band.gainDB, band.q, kBlockRate);
            for (int i = 0; i < 5; ++i) coeffs[static_cast<std::size_t>(c)][static_cast<std::size_t>(b * 5 + i)] = k[static_cast<std::size_t>(i)];
        }
        delays[static_cast<std::size_t>(c)] = static_cast<int>(std::floor(kBlockRate * ch.delayMs / 1000.0));
    }
    const int ringLength = 38401;
    std::vector<float> rings(static_cast<std::size_t>(channels) * ringLength, 0.0f);
    std::vector<int> writes(static_cast<std::size_t>(channels), 0);
    std::vector<float> states(static_cast<std::size_t>(channels) * 20, 0.0f);
    const float gain = std::pow(10.0f, -1.5f / 20.0f);
    std::vector<float> buffer = noiseBlock(channels, 12345);
    for (auto _ : state) {
        for (int c = 0; c < channels; ++c) {
            const float* k = coeffs[static_cast<std::size_t>(c)].data();
            float* s = states.data() + static_cast<std::size_t>(c) * 20;
            float* ring = rings.data() + static_cast<std::size_t>(c) * ringLength;
            int w = writes[static_cast<std::size_t>(c)];
            const int d = delays[static_cast<std::size_t>(c)];
            for (int f = 0; f < kBlockFrames; ++f) {
                float v = buffer[static_cast<std::size_t>(f) * channels + c];
                for (int b = 0; b < 10; ++b) {
                    const float* q = k + b * 5;
                    const float y = q[0] * v + s[b * 2];
                    s[b * 2] = s[b * 2 + 1] + q[1] * v - q[3] * y;
                    s[b * 2 + 1] = q[2] * v - q[4] * y;
                    v = y;
                }
                ring[w] = v;
                int r = w - d;
                if (r < 0) r += ringLength;
                v = ring[r];
                if (++w == ringLength) w = 0;
                buffer[static_cast<std::size_t>(f) * channels + c] = gain * v;
            }
            writes[static_cast<std::size_t>(c)] = w;
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    reportBlockCost(state);
}
BENCHMARK(BM_CalibrationReference)->Arg(12)->Arg(64);

}  // namespace

BENCHMARK_MAIN();
