#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

// Every stage is timed per 1,024-frame block at 48 kHz; the budget of one
// block is 1,024 / 48,000 s = 21.33 ms. Both counters are inverted rates,
// so the console prints them with an "s" suffix: ns_per_frame=343s means
// 343 ns per frame, budget_fraction=0.0165s means 1.65 % of the block.
inline constexpr int kBlockFrames = 1024;
inline constexpr double kBlockRate = 48000.0;

/// The same counters for `frames` frames at `rate` per iteration:
/// budget_fraction is then the share of one core the stage needs.
inline void reportFrameCost(benchmark::State& state, double frames, double rate = kBlockRate) {
    state.counters["ns_per_frame"] = benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                                           benchmark::Counter::kInvert);
    state.counters["budget_fraction"] = benchmark::Counter(
        frames / rate, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

inline void reportBlockCost(benchmark::State& state, int blocksPerIteration = 1) {
    reportFrameCost(state, static_cast<double>(kBlockFrames) * blocksPerIteration);
}

/// A block of uniform noise in ±0.5, the same for a given seed.
inline std::vector<float> noiseBlock(int channels, std::uint32_t seed) {
    std::vector<float> buffer(static_cast<std::size_t>(kBlockFrames) * static_cast<std::size_t>(channels));
    for (float& v : buffer) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    return buffer;
}
