// One 64-channel × 1,300-frame pass through a rack of 1 to 4 identity units.
#include <benchmark/benchmark.h>

#include <numeric>
#include <vector>

#include "Platform/AudioUnits/ProbeAudioUnit.h"
#include "ZevroCore/Hosting/AudioUnitRack.h"

using namespace zevro;

// DenseRange(1, 4) runs the pass with 1, 2, 3 and 4 inserts of the same unit, so the cost each
// extra insert adds is the difference between neighbouring runs.
static void BM_RackPass64x1300(benchmark::State& state) {
    platform::ProbeUnitSpec spec;
    spec.name = "Identity";
    spec.subtype = platform::fourCC("bnch");
    // identity is a local that lives until the function returns, so it outlasts the configure call
    // and every timed pass.
    platform::ProbeComponent identity(spec);
    AudioUnitRackConfiguration configuration{"bench", std::vector<std::int64_t>(64), {}};
    // Channels 0 to 63, in order.
    std::iota(configuration.channels.begin(), configuration.channels.end(), 0);
    for (int i = 0; i < state.range(0); ++i) {
        configuration.inserts.push_back(AudioUnitInsert{"u" + std::to_string(i), spec.name, spec.type, spec.subtype,
                                                        spec.manufacturer, false, std::nullopt});
    }
    AudioUnitRack rack;
    rack.configure(configuration, 48000, 64);
    std::vector<float> buffer(64 * 1300, 0.5f);
    for (auto _ : state) {
        benchmark::DoNotOptimize(rack.processOutcome(buffer.data(), 1300, 64, std::nullopt));
        benchmark::ClobberMemory();
    }
    // Items are frames, so items_per_second reads as frames per second through the whole
    // 64-channel rack.
    state.SetItemsProcessed(state.iterations() * 1300);
}
BENCHMARK(BM_RackPass64x1300)->DenseRange(1, 4);

BENCHMARK_MAIN();
