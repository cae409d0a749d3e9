/*
 * Compares HeadphoneEQProcessor on a stereo block with a plain double-precision biquad loop built
 * from the same ten-band configuration. noiseBlock, kBlockRate, kBlockFrames and reportBlockCost
 * come from BlockBudget.h. Each timed block restarts from the same noise, copied back while timing
 * is paused, so filter state carries across blocks but the input stays the same. One benchmark
 * holds a steady curve; another alternates between two curves so every timed iteration carries a
 * cross-fade; the third is the scalar reference.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "BlockBudget.h"
#include "Platform/RealTime/DenormalGuard.h"
#include "ZevroCore/DSP/BiquadFilter.h"
#include "ZevroCore/DSP/HeadphoneEQProcessor.h"

namespace {

using zevro::HeadphoneEQConfig;
using zevro::HeadphoneEQProcessor;
using zevro::RoomEQBand;

constexpr int kChannels = 2;

HeadphoneEQConfig tenBands(float preampDB) {
    HeadphoneEQConfig config{true, 0, 1, preampDB, {}, "bench"};
    for (int b = 0; b < 10; ++b) {
        // Band b uses type b % 3, frequency 50(b + 1)² Hz (50 Hz up to 5 kHz), gain 3 - b dB (+3
        // down to -6) and q 1.
        config.bands.push_back(RoomEQBand{true, b % 3, 50.0f * static_cast<float>(b + 1) * static_cast<float>(b + 1),
                                          3.0f - static_cast<float>(b), 1.0f});
    }
    return config;
}

void BM_HeadphoneEQSteady(benchmark::State& state) {
    HeadphoneEQProcessor processor;
    processor.configure(tenBands(-3.0f), kBlockRate);
    const std::vector<float> source = noiseBlock(kChannels, 4242);
    std::vector<float> buffer = source;
    for (int i = 0; i < 4; ++i) processor.process(buffer.data(), kBlockFrames, kChannels);  // fully faded in
    for (auto _ : state) {
        state.PauseTiming();
        buffer = source;  // fresh signal each block
        state.ResumeTiming();
        processor.process(buffer.data(), kBlockFrames, kChannels);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    reportBlockCost(state);
}
BENCHMARK(BM_HeadphoneEQSteady);

// Each block starts a change of curve: a fade-out, then on the next block the
// adoption and a fade-in, so every block carries a cross-fade.
void BM_HeadphoneEQCrossFading(benchmark::State& state) {
    HeadphoneEQProcessor processor;
    const HeadphoneEQConfig curves[2] = {tenBands(-3.0f), tenBands(-2.0f)};
    processor.configure(curves[0], kBlockRate);
    const std::vector<float> source = noiseBlock(kChannels, 4242);
    std::vector<float> buffer = source;
    std::vector<float> second = source;
    for (int i = 0; i < 4; ++i) processor.process(buffer.data(), kBlockFrames, kChannels);
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // ++n % 2 yields 1, 0, 1, …, so each iteration configures the curve that is not current
        // and a change is pending at every timed pair of calls.
        processor.configure(curves[++n % 2], kBlockRate);
        buffer = source;
        second = source;
        state.ResumeTiming();
        processor.process(buffer.data(), kBlockFrames, kChannels);  // fades out
        processor.process(second.data(), kBlockFrames, kChannels);  // adopts and fades in
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    reportBlockCost(state, 2);
}
BENCHMARK(BM_HeadphoneEQCrossFading);

// Plain scalar reference: preamp and ten 64-bit biquads per channel at full
// mix, with the same check (a non-finite result clears the channel's
// sections and passes the dry sample).
void BM_HeadphoneEQReference(benchmark::State& state) {
    const HeadphoneEQConfig config = tenBands(-3.0f);
    std::array<zevro::BiquadCoefficients, 10> k{};
    for (int b = 0; b < 10; ++b) {
        const RoomEQBand& band = config.bands[static_cast<std::size_t>(b)];
        // Coefficients are computed once outside the loop, with the band's integer type cast to
        // EQBandShape.
        k[static_cast<std::size_t>(b)] = zevro::cookbookSection(static_cast<zevro::EQBandShape>(band.type),
                                                                             band.frequencyHz, band.gainDB, band.q, kBlockRate);
    }
    // This is the -3 dB preamp of tenBands(-3.0f) as a linear gain of about 0.708.
    const double preamp = std::pow(10.0, -3.0 / 20.0);
    // Holds two states per section for 2 channels × 10 sections, indexed c × 20 + b × 2; channel
    // 1, band 3 uses entries 26 and 27.
    std::array<double, 40> s{};
    const std::vector<float> source = noiseBlock(kChannels, 4242);
    std::vector<float> buffer = source;
    zevro::platform::DenormalGuard denormals;  // as on the audio thread
    for (auto _ : state) {
        state.PauseTiming();
        buffer = source;
        state.ResumeTiming();
        for (int f = 0; f < kBlockFrames; ++f) {
            for (int c = 0; c < kChannels; ++c) {
                float& sample = buffer[static_cast<std::size_t>(f * kChannels + c)];
                const double x = sample;
                double y = preamp * x;
                for (int b = 0; b < 10; ++b) {
                    const auto& q = k[static_cast<std::size_t>(b)];
                    double& s1 = s[static_cast<std::size_t>(c * 20 + b * 2)];
                    double& s2 = s[static_cast<std::size_t>(c * 20 + b * 2 + 1)];
                    // Transposed direct form II: the output uses only the stored s1, then both
                    // states are updated from this input and output.
                    const double out = q.b0 * y + s1;
                    s1 = s2 + q.b1 * y - q.a1 * out;
                    s2 = q.b2 * y - q.a2 * out;
                    y = out;
                }
                const float result = static_cast<float>(y);
                // The test runs on the float result, so a finite double beyond the float range
                // also counts as non-finite.
                if (!std::isfinite(result)) {
                    std::fill_n(s.begin() + c * 20, 20, 0.0);
                    sample = static_cast<float>(x);
                } else {
                    sample = result;
                }
            }
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    reportBlockCost(state);
}
BENCHMARK(BM_HeadphoneEQReference);

}  // namespace

BENCHMARK_MAIN();
