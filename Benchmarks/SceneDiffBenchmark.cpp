/*
 * Times one diff between two generated large-studio scenes that differ in name, volume, dim, one
 * output trim, the order of two outputs, a removed output and an added source.
 */
#include <benchmark/benchmark.h>

#include "SceneFixtures.h"
#include "ZevroMonitorApp/Scenes/SceneDiff.h"

namespace {

// Two large scenes that differ in a few settings, one output moved and one added.
void BM_SceneDiffLargeStudio(benchmark::State& state) {
    const zevro::Scene a = largeStudioScene("A", -20.0f);
    zevro::Scene b = largeStudioScene("B", -12.5f);
    b.main.dimDB = -18.0f;
    b.routing.outputBus.monitors[3].trimDB = -1.5f;
    // Swapping outputs 5 and 9 keeps the same outputs but changes their order, and pop_back then
    // drops the last one, output-16 of the 17.
    std::swap(b.routing.outputBus.monitors[5], b.routing.outputBus.monitors[9]);
    b.routing.outputBus.monitors.pop_back();
    b.routing.inputBus.sources.emplace_back("source-extra", "Extra", "2.0", std::vector<std::int64_t>{30, 31});
    for (auto _ : state) benchmark::DoNotOptimize(zevro::SceneDiff::diff(a, b));
    // The diff runs once more outside the timed loop so the counter shows how many entries this
    // pair yields.
    state.counters["entries"] = static_cast<double>(zevro::SceneDiff::diff(a, b).size());
}
BENCHMARK(BM_SceneDiffLargeStudio)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
