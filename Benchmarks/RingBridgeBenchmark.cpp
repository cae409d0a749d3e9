#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "ZevroCore/Transport/RingBridge.h"

namespace {

constexpr std::int64_t kChannels = 64;
constexpr std::int64_t kFrames = 1'024;
// One block of 1,024 frames lasts 21.3 ms at 48 kHz. Inverted rates print
// with an "s" suffix: ns_per_frame is in nanoseconds, budget_pct in percent.
constexpr double kBlockSeconds = double(kFrames) / 48'000.0;

void reportPerFrame(benchmark::State& state) {
    using benchmark::Counter;
    state.counters["ns_per_frame"] = Counter(double(kFrames) * 1e-9, Counter::kIsIterationInvariantRate | Counter::kInvert);
    state.counters["budget_pct"] = Counter(kBlockSeconds * 0.01, Counter::kIsIterationInvariantRate | Counter::kInvert);
}

// The capture tap's programme write of one 64-channel block, then the render
// pull's read of it.
void BM_RingProgrammeWriteRead(benchmark::State& state) {
    auto ring = zevro::RingBridge::create(zevro::RingBridge::kProgrammeCapacity);
    std::vector<float> block(kChannels * kFrames, 0.25f), out(kChannels * kFrames);
    for (auto _ : state) {
        auto token = ring->beginProgrammeWrite(kChannels);
        benchmark::DoNotOptimize(ring->writeProgramme(block.data(), kChannels * kFrames, *token));
        benchmark::DoNotOptimize(ring->read(out.data(), kChannels * kFrames));
        benchmark::ClobberMemory();
    }
    reportPerFrame(state);
}
BENCHMARK(BM_RingProgrammeWriteRead);

void BM_RingPlainWriteRead(benchmark::State& state) {
    auto ring = zevro::RingBridge::create(zevro::RingBridge::kProgrammeCapacity);
    std::vector<float> block(kChannels * kFrames, 0.25f), out(kChannels * kFrames);
    for (auto _ : state) {
        ring->write(block.data(), kChannels * kFrames);
        benchmark::DoNotOptimize(ring->read(out.data(), kChannels * kFrames));
        benchmark::ClobberMemory();
    }
    reportPerFrame(state);
}
BENCHMARK(BM_RingPlainWriteRead);

}  // namespace

BENCHMARK_MAIN();
