#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "ZevroCore/Controller/MonitorController.h"

namespace {

// The controls the render pull waits on hold the gain stage lock for one
// recompute over 64 channels. Each benchmark times every call and reports the
// longest as max_ns, the mean as the usual time.
template <typename Control>
void timeControl(benchmark::State& state, Control&& control) {
    auto controller = zevro::MonitorController::create();
    double longest = 0.0;
    std::int64_t i = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        control(*controller, i++);
        const auto end = std::chrono::steady_clock::now();
        longest = std::max(longest, std::chrono::duration<double, std::nano>(end - begin).count());
    }
    state.counters["max_ns"] = longest;
}

void BM_SetVolume(benchmark::State& state) {
    timeControl(state, [](zevro::MonitorController& c, std::int64_t i) { c.setVolumeDB(-float(i % 72)); });
}
BENCHMARK(BM_SetVolume);

void BM_SetSolo(benchmark::State& state) {
    timeControl(state, [](zevro::MonitorController& c, std::int64_t i) { c.setOutputSoloed(i % 64, (i / 64) % 2 == 0); });
}
BENCHMARK(BM_SetSolo);

void BM_SetGainDomains(benchmark::State& state) {
    std::vector<std::int64_t> a(64, 0), b(64, 0);
    for (std::size_t k = 0; k < 64; k += 2) b[k] = 1 + std::int64_t(k % 4);
    timeControl(state, [&](zevro::MonitorController& c, std::int64_t i) { c.setGainDomains(i % 2 ? a : b); });
}
BENCHMARK(BM_SetGainDomains);

void BM_SetRoute(benchmark::State& state) {
    std::vector<std::int64_t> route(64);
    for (std::size_t k = 0; k < 64; ++k) route[k] = std::int64_t(63 - k);
    timeControl(state, [&](zevro::MonitorController& c, std::int64_t) { c.setRoute(route); });
}
BENCHMARK(BM_SetRoute);

}  // namespace

BENCHMARK_MAIN();
