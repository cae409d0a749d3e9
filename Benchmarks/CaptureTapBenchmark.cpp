/*
 * Times the capture tap's plain path, CaptureSourceProcessing::process, against a scalar loop that
 * routes and mixes the same 64-channel block of 1,024 frames. Block builds the planar source and a
 * reversed route. In the worst case it also fills mix slots that each sum all 64 sources;
 * otherwise every slot is disabled. scalarReference writes the output that process is expected to
 * produce. BM_TapPlainPath compares the two bit for bit before timing process alone, and
 * BM_ScalarLoop times the reference; both report nanoseconds per frame and the share of a 48 kHz
 * block.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ZevroCore/Transport/CaptureChannelMapping.h"
#include "ZevroCore/Transport/CaptureEngine.h"
#include "ZevroCore/Transport/CaptureSourceProcessing.h"

namespace {

constexpr std::int64_t kChannels = 64;
constexpr std::int64_t kStride = 64;
constexpr std::int64_t kFrames = 1'024;
// One block of 1,024 frames lasts 21.3 ms at 48 kHz; budget_pct is the share
// of it one tap block's programme takes.
constexpr double kBlockSeconds = double(kFrames) / 48'000.0;

/// One 64-channel block and the tables of the tap's plain path.
struct Block {
    std::vector<std::vector<float>> planes = std::vector<std::vector<float>>(kChannels, std::vector<float>(kFrames));
    std::vector<const float*> planar;
    std::vector<std::int64_t> route = std::vector<std::int64_t>(kChannels);
    // A slot output of -1 is out of range, so in route-only mode scalarReference skips every slot
    // and only routing is left.
    std::vector<std::int64_t> slotOut = std::vector<std::int64_t>(zevro::MixSlots::count, -1);
    std::vector<float> coefficients = std::vector<float>(zevro::MixSlots::count * kStride);
    // dst is sized by CaptureEngine::mainScratchCapacity and passed to process as its capacity;
    // the check at the start of BM_TapPlainPath reads only its first kFrames × kChannels floats.
    std::vector<float> dst = std::vector<float>(zevro::CaptureEngine::mainScratchCapacity);

    explicit Block(bool worstCase) {
        for (std::int64_t c = 0; c < kChannels; ++c) {
            // A deterministic signal in [-0.5, 0.5): for c = 1 and f = 2, (31 + 14) % 97 = 45, and
            // 45 / 97 - 0.5 ≈ -0.036.
            for (std::int64_t f = 0; f < kFrames; ++f) planes[c][f] = float((c * 31 + f * 7) % 97) / 97.0f - 0.5f;
            planar.push_back(planes[c].data());
            // The route is reversed, so output channel j reads source 63 - j and routing is not an
            // identity copy.
            route[c] = kChannels - 1 - c;
        }
        if (!worstCase) return;
        // Every slot sums all 64 source channels into its own output.
        for (std::int64_t s = 0; s < zevro::MixSlots::count; ++s) slotOut[s] = s * 2;
        // Row s holds coefficient 1/(1 + c) for channel c, because the stride is 64: the weights
        // run 1, 1/2, … 1/64.
        for (std::size_t i = 0; i < coefficients.size(); ++i) coefficients[i] = 1.0f / float(1 + i % 64);
    }

    bool process(bool precise) {
        return zevro::CaptureSourceProcessing::process(planar.data(), kChannels, kFrames, route.data(), kChannels,
                                                       dst.data(), std::int64_t(dst.size()), slotOut.data(),
                                                       coefficients.data(), zevro::MixSlots::count, kStride, precise,
                                                       nullptr, nullptr);
    }
};

/// The same programme as a plain scalar loop, frame by frame.
[[gnu::optimize("no-tree-vectorize")]] void scalarReference(const Block& b, bool precise, float* dst) {
    for (std::int64_t f = 0; f < kFrames; ++f) {
        float* frame = dst + f * kChannels;
        for (std::int64_t j = 0; j < kChannels; ++j) {
            const std::int64_t source = b.route[j];
            // Route entries outside [0, kChannels) give silence; every entry of the reversed route
            // is in range.
            frame[j] = source >= 0 && source < kChannels ? b.planar[source][f] : 0.0f;
        }
        for (std::int64_t s = 0; s < zevro::MixSlots::count; ++s) {
            const std::int64_t out = b.slotOut[s];
            // This is the check that turns a -1 entry in slotOut into "no mix".
            if (out < 0 || out >= kChannels) continue;
            const float* w = b.coefficients.data() + s * kStride;
            // Precise sums accumulate in double and round once to float; the other branch
            // accumulates in float in channel order. The bitwise check requires process to match
            // this order and precision.
            if (precise) {
                double sum = 0.0;
                for (std::int64_t c = 0; c < kChannels; ++c) sum += double(w[c]) * double(b.planar[c][f]);
                frame[out] = float(sum);
            } else {
                float sum = 0.0f;
                for (std::int64_t c = 0; c < kChannels; ++c) sum += w[c] * b.planar[c][f];
                frame[out] = sum;
            }
        }
    }
}

void setCounters(benchmark::State& state) {
    using benchmark::Counter;
    // With an inverted iteration-invariant rate, the counter reports time per iteration divided by
    // kFrames × 1e-9, which is nanoseconds per frame; the next counter divides the same time by 1%
    // of the block length, which gives percent.
    state.counters["ns_per_frame"] = Counter(double(kFrames) * 1e-9, Counter::kIsIterationInvariantRate | Counter::kInvert);
    state.counters["budget_pct"] = Counter(kBlockSeconds * 0.01, Counter::kIsIterationInvariantRate | Counter::kInvert);
}

// range(0): 1 = worst case of 32 slots × 64 coefficients, 0 = route only;
// range(1): 1 = precise sums.
void BM_TapPlainPath(benchmark::State& state) {
    Block block(state.range(0) != 0);
    const bool precise = state.range(1) != 0;
    std::vector<float> expected(kFrames * kChannels);
    scalarReference(block, precise, expected.data());
    block.process(precise);
    // The comparison is exact, with no tolerance, so any reordering of the additions inside
    // process fails it.
    if (std::memcmp(expected.data(), block.dst.data(), expected.size() * sizeof(float)) != 0) {
        state.SkipWithError("the tap's programme differs from the scalar loop");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(block.process(precise));
        benchmark::ClobberMemory();
    }
    setCounters(state);
}
// There are three configurations; precise sums are run only with the mix on, because route-only
// work has no sums.
BENCHMARK(BM_TapPlainPath)->ArgNames({"mix", "precise"})->Args({0, 0})->Args({1, 0})->Args({1, 1});

void BM_ScalarLoop(benchmark::State& state) {
    Block block(state.range(0) != 0);
    const bool precise = state.range(1) != 0;
    std::vector<float> dst(kFrames * kChannels);
    for (auto _ : state) {
        scalarReference(block, precise, dst.data());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    setCounters(state);
}
BENCHMARK(BM_ScalarLoop)->ArgNames({"mix", "precise"})->Args({0, 0})->Args({1, 0})->Args({1, 1});

}  // namespace

BENCHMARK_MAIN();
