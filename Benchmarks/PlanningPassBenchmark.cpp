#include <benchmark/benchmark.h>

#include "ZevroMonitorApp/Support/PlanningPass.h"

namespace {

using zevro::testing_support::busyStudio;
using zevro::testing_support::PlanningStudio;
using zevro::testing_support::runPlanningPass;

// One routing pass's planning for a bass-managed 7.1.4 main output, sixteen
// stereo cue targets (all 32 mix slots) and eight sources with inserts, every
// source sending to every cue bus; the downmix table is the shipped resource.
// Time per iteration is the time of one pass.
void BM_FullPlanningPass(benchmark::State& state) {
    const PlanningStudio studio = busyStudio();
    for (auto _ : state) {
        auto result = runPlanningPass(studio);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_FullPlanningPass)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
