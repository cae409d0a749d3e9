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
struct WorstCase {
    std::vector<std::vector<float>> planes = std::vector<std::vector<float>>(kSources, std::vector<float>(kFrames));
    std::vector<const float*> planar;
    std::vector<std::int64_t> route = std::vector<std::int64_t>(kRender);
    std::vector<std::int64_t> slotOut = std::vector<std::int64_t>(zevro::MixSlots::count);
    std::vector<float> coefficients = std::vector<float>(zevro::MixSlots::count * kStride);
    std::vector<float> dst = std::vector<float>(kFrames * kRender);

    WorstCase() {
        for (std::int64_t c = 0; c < kSources; ++c) {
            for (std::int64_t f = 0; f < kFrames; ++f) planes[c][f] = float((c * 31 + f * 7) % 97) / 97.0f - 0.5f;
            planar.push_back(planes[c].data());
        }
        for (std::int64_t j = 0; j < kRender; ++j) route[j] = j;
        for (std::int64_t s = 0; s < zevro::MixSlots::count; ++s) slotOut[s] = s * 2;
        for (std::size_t i = 0; i < coefficients.size(); ++i) coefficients[i] = 1.0f / float(1 + i % 64);
    }
};

void reportTapCost(benchmark::State& state) {
    using benchmark::Counter;
    state.counters["ns_per_frame"] = Counter(double(kFrames) * 1e-9, Counter::kIsIterationInvariantRate | Counter::kInvert);
    state.counters["budget_pct"] = Counter(kBlockSeconds * 0.01, Counter::kIsIterationInvariantRate | Counter::kInvert);
}

void BM_InterleaveAndMixWorstCase(benchmark::State& state) {
    const bool precise = state.range(0) != 0;
    WorstCase w;
    for (auto _ : state) {
        benchmark::DoNotOptimize(zevro::CaptureChannelMapping::interleaveAndMix(
            w.planar.data(), kSources, kFrames, w.route.data(), kRender, w.dst.data(), std::int64_t(w.dst.size()),
            w.slotOut.data(), w.coefficients.data(), zevro::MixSlots::count, kStride, precise));
        benchmark::ClobberMemory();
    }
    reportTapCost(state);
}
BENCHMARK(BM_InterleaveAndMixWorstCase)->ArgName("precise")->Arg(0)->Arg(1);

// The plain loop of the same work and result: route every channel, then
// frame by frame each slot's sum from 0, in channel order, in the precision.
template <typename Sum>
void plainInterleaveAndMix(WorstCase& w) {
    for (std::int64_t f = 0; f < kFrames; ++f) {
        float* frame = w.dst.data() + f * kRender;
        for (std::int64_t j = 0; j < kRender; ++j) frame[j] = w.planar[w.route[j]][f];
        for (std::int64_t s = 0; s < zevro::MixSlots::count; ++s) {
            Sum sum = 0;
            for (std::int64_t c = 0; c < kSources; ++c) {
                sum += static_cast<Sum>(w.coefficients[s * kStride + c]) * static_cast<Sum>(w.planar[c][f]);
            }
            frame[w.slotOut[s]] = static_cast<float>(sum);
        }
    }
}

void BM_InterleaveAndMixWorstCasePlain(benchmark::State& state) {
    const bool precise = state.range(0) != 0;
    WorstCase w;
    for (auto _ : state) {
        if (precise) {
            plainInterleaveAndMix<double>(w);
        } else {
            plainInterleaveAndMix<float>(w);
        }
        benchmark::DoNotOptimize(w.dst.data());
        benchmark::ClobberMemory();
    }
    reportTapCost(state);
}
BENCHMARK(BM_InterleaveAndMixWorstCasePlain)->ArgName("precise")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
