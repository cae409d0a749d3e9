// Draining a backlog of main-queue tasks: the cost per task must not grow
// with the backlog (a flood once left six-figure backlogs behind).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "Platform/Dispatch/MainQueue.h"

namespace {

using zevro::platform::MainQueue;

// `state.range(0)` immediate tasks, with a quarter as many delayed ones due at once.
void BM_MainQueueDrainBacklog(benchmark::State& state) {
    auto& queue = MainQueue::shared();
    queue.removeAll();
    const std::int64_t count = state.range(0);
    std::uint64_t ran = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (std::int64_t i = 0; i < count / 4; ++i) queue.after(0.0, [&ran] { ++ran; });
        for (std::int64_t i = 0; i < count; ++i) queue.async([&ran] { ++ran; });
        state.ResumeTiming();
        benchmark::DoNotOptimize(queue.drain());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(ran));
}
BENCHMARK(BM_MainQueueDrainBacklog)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
