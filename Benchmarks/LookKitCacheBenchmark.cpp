// Loads the shipped desk kits for every theme and accent the way a user
// flipping through them would, and the render kits of every theme, and
// reports the decoded bytes the bounded kit caches hold afterwards (the
// "cached MB" counters) beside the time one pass takes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "ZevroMonitorApp/Look/DeskKit.h"
#include "ZevroMonitorApp/Look/RenderKit.h"
#include "ZevroMonitorApp/Look/ThemePalette.h"

namespace {

using namespace zevro;

constexpr double kMB = 1024.0 * 1024.0;

void BM_DeskKitsEveryThemeAndAccent(benchmark::State& state) {
    std::size_t peak = 0;
    for (auto _ : state) {
        DeskKit::setSearchRootOverride(std::nullopt);  // forget everything: each pass decodes afresh
        for (const char* id : {"desk-fentolight", "desk-noir", "desk-silver", "desk-midnight"})
            for (const DeskAccent accent : platform::allCases<DeskAccent>()) {
                benchmark::DoNotOptimize(DeskKit::named(id, accent));
                peak = std::max(peak, DeskKit::cachedDecodedBytes());
            }
    }
    state.counters["cached MB"] = DeskKit::cachedDecodedBytes() / kMB;
    state.counters["peak MB"] = peak / kMB;
    state.counters["budget MB"] = DeskKit::decodedByteBudget / kMB;
    state.SetLabel("4 desk kits x 5 accents per iteration");
}
BENCHMARK(BM_DeskKitsEveryThemeAndAccent)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RenderKitsEveryTheme(benchmark::State& state) {
    for (auto _ : state) {
        RenderKit::setRootOverride(std::nullopt);
        for (const auto& palette : ThemePalette::all()) {
            benchmark::DoNotOptimize(RenderKit::named("studio-" + palette.id));
            benchmark::DoNotOptimize(RenderKit::named("studio-" + palette.id + "-1x"));
        }
    }
    state.counters["cached MB"] = RenderKit::cachedDecodedBytes() / kMB;
    state.counters["budget MB"] = RenderKit::decodedByteBudget / kMB;
}
BENCHMARK(BM_RenderKitsEveryTheme)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
