#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "ZevroCore/Transport/CaptureChannelMapping.h"

namespace {

constexpr std::int64_t kSources = 64;
constexpr std::int64_t kRender = 64;
constexpr std::int64_t kStride = 64;
constexpr std::int64_t kFrames = 1'024;
// One block of 1,024 frames lasts 21.3 ms at 48 kHz. Inverted rates print
// with an "s" suffix: ns_per_frame is in nanoseconds, budget_pct in percent.
constexpr double kBlockSeconds = double(kFrames) / 48'000.0;

// Worst case of one tap block: every one of the 32 mix slots sums all 64
// source channels (range(0): 1 = precise, 0 = single precision).
void BM_InterleaveAndMixWorstCase(benchmark::State& state) {
    const bool precise = state.range(0) != 0;
    std::vector<std::vector<float>> planes(kSources, std::vector<float>(kFrames));
    std::vector<const float*> planar;
    for (std::int64_t c = 0; c < kSources; ++c) {
        for (std::int64_t f = 0; f < kFrames; ++f) planes[c][f] = float((c * 31 + f * 7) % 97) / 97.0f - 0.5f;
        planar.push_back(planes[c].data());
    }
    std::vector<std::int64_t> route(kRender);
    for (std::int64_t j = 0; j < kRender; ++j) route[j] = j;
    std::vector<std::int64_t> slotOut(zevro::MixSlots::count);
    for (std::int64_t s = 0; s < zevro::MixSlots::count; ++s) slotOut[s] = s * 2;
    std::vector<float> coefficients(zevro::MixSlots::count * kStride);
    for (std::size_t i = 0; i < coefficients.size(); ++i) coefficients[i] = 1.0f / float(1 + i % 64);
    std::vector<float> dst(kFrames * kRender);

    for (auto _ : state) {
        benchmark::DoNotOptimize(zevro::CaptureChannelMapping::interleaveAndMix(
            planar.data(), kSources, kFrames, route.data(), kRender, dst.data(), std::int64_t(dst.size()),
            slotOut.data(), coefficients.data(), zevro::MixSlots::count, kStride, precise));
        benchmark::ClobberMemory();
    }
    using benchmark::Counter;
    state.counters["ns_per_frame"] = Counter(double(kFrames) * 1e-9, Counter::kIsIterationInvariantRate | Counter::kInvert);
    state.counters["budget_pct"] = Counter(kBlockSeconds * 0.01, Counter::kIsIterationInvariantRate | Counter::kInvert);
}
BENCHMARK(BM_InterleaveAndMixWorstCase)->ArgName("precise")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
