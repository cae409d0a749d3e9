// 1, 16 and 64 mono sources through pass-through racks into a 64-channel
// programme, with and without alignment delay lines, per 1,024-frame block.
#include <benchmark/benchmark.h>

#include <vector>

#include "Platform/AudioUnits/ProbeAudioUnit.h"
#include "ZevroCore/Hosting/SourceAudioUnitRacks.h"

using namespace zevro;

// Copies the probe's name and component codes into an insert. Every other field is the same for
// each insert.
static AudioUnitInsert insertOf(const platform::ProbeUnitSpec& spec) {
    return AudioUnitInsert{"p", spec.name, spec.type, spec.subtype, spec.manufacturer, false, std::nullopt};
}

static void BM_SourceRacks(benchmark::State& state) {
    const auto sources = state.range(0);
    const bool delayed = state.range(1) != 0;
    platform::ProbeUnitSpec pass;
    pass.name = "Pass";
    pass.subtype = platform::fourCC("bps1");
    platform::ProbeUnitSpec late = pass;
    late.name = "Late";
    late.subtype = platform::fourCC("bps2");
    // 64 / 48000 s is 64 frames at the 48 kHz rate the racks are configured with.
    late.latencySeconds = 64.0 / 48000;  // every other source then needs a delay line
    platform::ProbeComponent passComponent(pass);
    platform::ProbeComponent lateComponent(late);

    std::vector<SourceAudioUnitTarget> targets;
    for (std::int64_t i = 0; i < sources; ++i) {
        // Only source 0 gets the late unit, and only in the delayed variant.
        const bool isLate = delayed && i == 0;
        targets.push_back({"s" + std::to_string(i), "o", {i}, {insertOf(isLate ? late : pass)}, {{i, {1.0f}}},
                           std::nullopt, {i}});
    }
    SourceAudioUnitRacks racks(64, nullptr);
    racks.configure(targets, 48000, 64, 64, false, false);

    const std::int64_t frames = 1024;
    // Every input plane holds a constant 0.25 for all 1,024 frames.
    std::vector<std::vector<float>> planes(64, std::vector<float>(frames, 0.25f));
    std::vector<const float*> pointers;
    for (const auto& plane : planes) pointers.push_back(plane.data());
    // The programme is never reset between iterations, so each block is added on top of what
    // earlier iterations left.
    std::vector<float> programme(64 * frames, 0.0f);
    for (auto _ : state) {
        benchmark::DoNotOptimize(racks.processAdd(pointers.data(), 64, frames, programme.data(), 64,
                                                  static_cast<std::int64_t>(programme.size()), true, nullptr));
        benchmark::ClobberMemory();
    }
    // One item per frame, so the report shows frames processed per second.
    state.SetItemsProcessed(state.iterations() * frames);
}
// Six cases: 1, 16 and 64 sources, each with delay off (0) and on (1).
BENCHMARK(BM_SourceRacks)->ArgsProduct({{1, 16, 64}, {0, 1}});

BENCHMARK_MAIN();
