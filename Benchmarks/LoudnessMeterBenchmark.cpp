// Our loudness meter against the reference implementation, side by side, with
// every measurement on (momentary, short-term, integrated, range, sample and
// true peak), fed 1,024-frame interleaved calls. Also the gain ramp, plain
// per-sample formula against the vectorised kernel.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include <ebur128.h>

#include "ZevroCore/DSP/LoudnessMeter.h"
#include "ZevroCore/DSP/MixingPrecision.h"

namespace {

// Each call gives a meter 1,024 frames, about 21.3 ms of audio at 48 kHz (1024 / 48000).
constexpr std::int64_t kFrames = 1'024;
constexpr double kRate = 48'000.0;

// Channel c carries a sine at amplitude 0.3 with a phase step of 0.05·(c+1) rad per frame, so
// every channel has its own frequency. Samples are frame-major at index f·channels + c; for
// stereo, frame 2 channel 1 sits at index 5.
std::vector<float> programme(int channels) {
    std::vector<float> samples(static_cast<std::size_t>(kFrames * channels));
    for (std::int64_t f = 0; f < kFrames; ++f) {
        for (int c = 0; c < channels; ++c) {
            samples[f * channels + c] = 0.3f * static_cast<float>(std::sin(0.05 * f * (c + 1)));
        }
    }
    return samples;
}

void setAllChannels(zevro::LoudnessMeter& meter, int channels) {
    std::vector<zevro::LoudnessMeter::ChannelWeight> list;
    // Every channel gets weight 1, matching the EBUR128_CENTER weighting the reference gives each
    // channel.
    for (int c = 0; c < channels; ++c) list.push_back({c, 1.0f});
    meter.setChannels(list, kRate);
}

/// The reference with every measurement on and every channel at weight 1.
ebur128_state* makeReference(int channels) {
    ebur128_state* meter = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(kRate),
                                        EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK |
                                            EBUR128_MODE_SAMPLE_PEAK);
    // In libebur128, EBUR128_CENTER weights a channel by 1, so both meters weigh all channels
    // alike.
    for (int c = 0; c < channels; ++c) ebur128_set_channel(meter, static_cast<unsigned>(c), EBUR128_CENTER);
    return meter;
}

void reportPerFrame(benchmark::State& state) {
    // kIsRate divides the frame total by elapsed seconds, and kInvert flips the result into
    // seconds per frame. For example, 1,000 iterations of 1,024 frames in 0.01 s give about 9.8 ns
    // per frame.
    state.counters["ns_per_frame"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kFrames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Also lets the library print frames per second.
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_LoudnessOurs(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    zevro::LoudnessMeter meter(channels);
    setAllChannels(meter, channels);
    const std::vector<float> samples = programme(channels);
    for (auto _ : state) {
        meter.processInterleaved(samples.data(), kFrames, channels);
        // The meter's output is never read, so ClobberMemory keeps the compiler from discarding
        // the call.
        benchmark::ClobberMemory();
    }
    reportPerFrame(state);
}

void BM_LoudnessReference(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    ebur128_state* meter = makeReference(channels);
    const std::vector<float> samples = programme(channels);
    for (auto _ : state) {
        ebur128_add_frames_float(meter, samples.data(), kFrames);
        benchmark::ClobberMemory();
    }
    // ebur128_destroy takes the pointer's address and frees the state before the counters are
    // reported.
    ebur128_destroy(&meter);
    reportPerFrame(state);
}

// The ratio row: reference time over ours for the same work, measured in one run.
void BM_LoudnessSpeedup(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    zevro::LoudnessMeter ours(channels);
    setAllChannels(ours, channels);
    ebur128_state* reference = makeReference(channels);
    const std::vector<float> samples = programme(channels);
    double oursSeconds = 0.0;
    double referenceSeconds = 0.0;
    // Both meters get identical input in the same iteration, ours first, so changes in machine
    // load fall on both sides alike.
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        ours.processInterleaved(samples.data(), kFrames, channels);
        auto middle = std::chrono::steady_clock::now();
        ebur128_add_frames_float(reference, samples.data(), kFrames);
        auto end = std::chrono::steady_clock::now();
        // Each side's time is summed separately; the library's own timer covers both together.
        oursSeconds += std::chrono::duration<double>(middle - start).count();
        referenceSeconds += std::chrono::duration<double>(end - middle).count();
    }
    ebur128_destroy(&reference);
    const double frames = static_cast<double>(state.iterations() * kFrames);
    state.counters["ours_ns_per_frame"] = oursSeconds * 1e9 / frames;
    state.counters["reference_ns_per_frame"] = referenceSeconds * 1e9 / frames;
    // For example, 3 s for the reference over 1.5 s for ours gives 2.0; any value above 1 means
    // ours took less time.
    state.counters["speedup"] = referenceSeconds / oursSeconds;
}

// Runs at 2, 12 and 64 channels.
BENCHMARK(BM_LoudnessOurs)->Arg(2)->Arg(12)->Arg(64);
BENCHMARK(BM_LoudnessReference)->Arg(2)->Arg(12)->Arg(64);
BENCHMARK(BM_LoudnessSpeedup)->Arg(2)->Arg(12)->Arg(64);

// The gap between previous and target is 0.25 − 0.01·c. Channels below 25 ramp down, channel 25
// holds at 0.75, and channels above 25 ramp up; channel 63 goes from 1.13 to 1.51.
void rampArguments(std::vector<float>& previous, std::vector<float>& target, int channels) {
    previous.resize(channels);
    target.resize(channels);
    for (int c = 0; c < channels; ++c) {
        previous[c] = 0.5f + 0.01f * c;
        target[c] = 0.25f + 0.02f * c;
    }
}

/// 64 channels × 1,024 frames ramped over 240 frames; `vectorised` picks the
/// kernel, the other side is the per-sample formula, one call per sample.
template <bool vectorised>
void BM_GainRamp(benchmark::State& state) {
    const int channels = 64;
    // An argument of 0 or 1 chooses between the two precision modes.
    const bool precise = state.range(0) != 0;
    std::vector<float> previous, target;
    rampArguments(previous, target, channels);
    const std::vector<float> source = programme(channels);
    std::vector<float> samples = source;
    for (auto _ : state) {
        state.PauseTiming();
        samples = source;  // fresh signal each block, never a decayed one
        state.ResumeTiming();
        if constexpr (vectorised) {
            zevro::MixingPrecision::applyGainRamp(samples.data(), kFrames, channels, previous.data(), target.data(),
                                                  240, precise);
        } else {
            for (std::int64_t f = 0; f < kFrames; ++f) {
                for (int c = 0; c < channels; ++c) {
                    float& x = samples[f * channels + c];
                    // The frame index f gives the sample's position within the ramp.
                    x = zevro::MixingPrecision::gain(x, previous[c], target[c], f, 240, precise);
                }
            }
        }
        benchmark::ClobberMemory();
    }
    reportPerFrame(state);
}

// Non-template wrappers give BENCHMARK a plain function for each variant.
void BM_GainRampPlain(benchmark::State& state) { BM_GainRamp<false>(state); }
void BM_GainRampVectorised(benchmark::State& state) { BM_GainRamp<true>(state); }

// ArgName labels the runs "precise:0" and "precise:1".
BENCHMARK(BM_GainRampPlain)->ArgName("precise")->Arg(0)->Arg(1);
BENCHMARK(BM_GainRampVectorised)->ArgName("precise")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
