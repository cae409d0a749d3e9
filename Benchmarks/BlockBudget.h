#pragma once

#include <benchmark/benchmark.h>

// Every stage is timed per 1,024-frame block at 48 kHz; the budget of one
// block is 1,024 / 48,000 s = 21.33 ms. Both counters are inverted rates,
// so the console prints them with an "s" suffix: ns_per_frame=343s means
// 343 ns per frame, budget_fraction=0.0165s means 1.65 % of the block.
inline constexpr int kBlockFrames = 1024;
inline constexpr double kBlockRate = 48000.0;

inline void reportBlockCost(benchmark::State& state, int blocksPerIteration = 1) {
    const double framesPerBlock = static_cast<double>(kBlockFrames) * blocksPerIteration;
    const double budgetSeconds = kBlockFrames / kBlockRate * blocksPerIteration;
    state.counters["ns_per_frame"] = benchmark::Counter(framesPerBlock * 1e-9,
                                                        benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
    state.counters["budget_fraction"] = benchmark::Counter(
        budgetSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
