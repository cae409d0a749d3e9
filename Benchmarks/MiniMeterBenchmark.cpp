// 64 mini meters (a wall of output tiles) fed new levels at the engine's
// 20 Hz metering tick, each tick followed by the window's repaint. Every
// meter changes on every tick, as with programme material on all channels.
// The counter "core_share" is the CPU time of one tick × 20 ticks a second:
// the share of one core the meters cost (goal: below 10 % with the machined
// look, which draws the most).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "Platform/UI/Window.h"
#include "ZevroMonitorApp/Look/Theme.h"
#include "ZevroMonitorApp/Look/Widgets/MiniMeter.h"

namespace {

using namespace zevro;
using namespace zevro::platform::ui;

class Wall final : public View {
public:
    using View::View;
    bool isFlipped() const override { return true; }
};

constexpr int kMeters = 64;
constexpr double kTicksPerSecond = 20;

// A second of programme-like levels per meter: a random walk around −18 dB.
std::vector<std::vector<double>> levelTicks() {
    std::mt19937 noise(7);
    std::normal_distribution<double> step(0, 0.06);
    std::vector<std::vector<double>> ticks(20, std::vector<double>(kMeters));
    std::vector<double> level(kMeters, 0.7);
    for (auto& tick : ticks)
        for (int m = 0; m < kMeters; ++m) tick[m] = level[m] = std::clamp(level[m] + step(noise), 0.05, 1.1);
    return ticks;
}

void runMeters(benchmark::State& state, const char* theme, bool partial) {
    Theme::setBase(*ThemePalette::named(theme));
    Window window(Rect(0, 0, 1200, 500));
    window.setBackingScaleFactor(2);
    auto wall = std::make_shared<Wall>(Rect(0, 0, 1200, 500));
    std::vector<std::shared_ptr<MiniMeter>> meters;
    for (int i = 0; i < kMeters; ++i) {
        auto meter = MiniMeter::create();
        meter->setFrame(Rect((i % 8) * 148 + 24, (i / 8) * 60 + 40, 120, 5));  // the tiles' meter rows
        wall->addSubview(meter);
        meters.push_back(meter);
    }
    window.setContentView(wall);
    window.display();
    const auto ticks = levelTicks();
    std::size_t tick = 0;
    for (auto _ : state) {
        const auto& levels = ticks[tick++ % ticks.size()];
        for (int m = 0; m < kMeters; ++m) meters[m]->setLevel(levels[m]);
        if (partial)
            window.displayIfNeeded();
        else
            window.display();
        benchmark::DoNotOptimize(window.backing().pixelAt(100, 100));
    }
    state.counters["core_share"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / kTicksPerSecond,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(partial ? "changed strips only" : "whole window every tick");
}

void BM_MiniMeters_Flat(benchmark::State& state) { runMeters(state, "fentolight", true); }
void BM_MiniMeters_Machined(benchmark::State& state) { runMeters(state, "satin", true); }
void BM_MiniMeters_MachinedWholeWindow(benchmark::State& state) { runMeters(state, "satin", false); }
BENCHMARK(BM_MiniMeters_Flat)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MiniMeters_Machined)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MiniMeters_MachinedWholeWindow)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
