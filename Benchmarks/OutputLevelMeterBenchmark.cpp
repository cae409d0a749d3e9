// The live pull's output level meter and its final non-finite sweep over one
// 1,024-frame block at 2, 12 and 64 channels, each beside the plain loop it
// replaces (the meter's with the block sum chained through every sample,
// the sweep's with a conditional store per sample).
#include <benchmark/benchmark.h>

#include <vector>

#include "BlockBudget.h"
#include "Support/PlainOutputKernels.h"
#include "ZevroCore/DSP/NonFiniteSweep.h"
#include "ZevroCore/Transport/OutputLevelMeter.h"

namespace {

using zevro::OutputBlockMeasure;

void BM_OutputLevelMeter(benchmark::State& state) {
    const auto channels = static_cast<int>(state.range(0));
    const std::vector<float> block = noiseBlock(channels, 7);
    OutputBlockMeasure measure;
    for (auto _ : state) {
        measure.measure(block.data(), kBlockFrames, channels);
        benchmark::DoNotOptimize(measure);
    }
    reportBlockCost(state);
}

void BM_OutputLevelMeterPlain(benchmark::State& state) {
    const auto channels = static_cast<int>(state.range(0));
    const std::vector<float> block = noiseBlock(channels, 7);
    for (auto _ : state) {
        benchmark::DoNotOptimize(zevro::testing_support::plainMeasure(block.data(), kBlockFrames, channels));
    }
    reportBlockCost(state);
}

// The sweep runs over fresh noise every block (refilled outside the timing),
// so it never times an already-cleaned buffer.
template <typename Sweep>
void runSweep(benchmark::State& state, Sweep sweep) {
    const auto channels = static_cast<int>(state.range(0));
    const std::vector<float> source = noiseBlock(channels, 11);
    std::vector<float> block = source;
    for (auto _ : state) {
        state.PauseTiming();
        block = source;
        state.ResumeTiming();
        sweep(block.data(), static_cast<std::int64_t>(block.size()));
        benchmark::ClobberMemory();
    }
    reportBlockCost(state);
}

void BM_NonFiniteSweep(benchmark::State& state) { runSweep(state, zevro::zeroNonFiniteSamples); }
void BM_NonFiniteSweepPlain(benchmark::State& state) {
    runSweep(state, zevro::testing_support::plainNonFiniteSweep);
}

BENCHMARK(BM_OutputLevelMeter)->Arg(2)->Arg(12)->Arg(64);
BENCHMARK(BM_OutputLevelMeterPlain)->Arg(2)->Arg(12)->Arg(64);
BENCHMARK(BM_NonFiniteSweep)->Arg(2)->Arg(12)->Arg(64);
BENCHMARK(BM_NonFiniteSweepPlain)->Arg(2)->Arg(12)->Arg(64);

}  // namespace

BENCHMARK_MAIN();
