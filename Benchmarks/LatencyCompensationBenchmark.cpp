/*
 * Times OutputLatencyCompensation delaying 64 interleaved channels against a scalar ring-buffer
 * loop doing the same alignment. plan groups the channels into eight branches of eight, with
 * branch b reporting 37·b frames of latency. The reference delays each channel by the largest
 * latency minus its own branch's latency, so every branch lines up with the slowest. Both run on a
 * constant 0.25 buffer and report their cost through BlockBudget.h.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "BlockBudget.h"
#include "ZevroCore/DSP/OutputLatencyCompensation.h"

namespace {

using zevro::OutputLatencyCompensation;
using zevro::OutputLatencyTarget;

constexpr int kChannels = 64;
constexpr int kBranches = 8;  // eight branches of eight channels

// Branch latencies are 0, 37, … 259 frames.
int branchLatency(int b) { return 37 * b; }

std::vector<OutputLatencyTarget> plan() {
    std::vector<OutputLatencyTarget> targets;
    for (int b = 0; b < kBranches; ++b) {
        std::vector<std::int64_t> channels;
        for (int c = 0; c < 8; ++c) channels.push_back(b * 8 + c);
        targets.push_back(OutputLatencyTarget::make("b" + std::to_string(b), "o" + std::to_string(b), channels,
                                                    branchLatency(b) / kBlockRate, OutputLatencyTarget::Domain::main,
                                                    std::nullopt));
    }
    return targets;
}

void BM_LatencyCompensation64(benchmark::State& state) {
    OutputLatencyCompensation stage;
    stage.configure(plan(), kBlockRate, kChannels, 0);
    std::vector<float> buffer(static_cast<std::size_t>(kBlockFrames) * kChannels, 0.25f);
    for (auto _ : state) {
        benchmark::DoNotOptimize(stage.processOutcome(buffer.data(), kBlockFrames, kChannels, std::nullopt, 0));
        benchmark::ClobberMemory();
    }
    reportBlockCost(state);
}
BENCHMARK(BM_LatencyCompensation64);

// Plain scalar reference: one ring per channel, read and written in place,
// with the stage's check that every input sample is finite.
void BM_LatencyCompensation64Reference(benchmark::State& state) {
    const int maximum = branchLatency(kBranches - 1);
    std::vector<std::vector<float>> rings(kChannels);
    std::vector<int> positions(kChannels, 0);
    for (int c = 0; c < kChannels; ++c) {
        // Channel c is delayed by 259 - 37·(c / 8) frames: channel 10 (branch 1) gets 222, and
        // branch 7 gets 0, leaving its ring empty.
        const int delay = maximum - branchLatency(c / 8);
        if (delay > 0) rings[static_cast<std::size_t>(c)].assign(static_cast<std::size_t>(delay), 0.0f);
    }
    std::vector<float> buffer(static_cast<std::size_t>(kBlockFrames) * kChannels, 0.25f);
    for (auto _ : state) {
        bool finite = true;
        for (int c = 0; c < kChannels; ++c) {
            auto& ring = rings[static_cast<std::size_t>(c)];
            for (int f = 0; f < kBlockFrames; ++f) {
                // The finite scan covers every channel, including the undelayed ones skipped just
                // below.
                finite = finite && std::isfinite(buffer[static_cast<std::size_t>(f) * kChannels + static_cast<std::size_t>(c)]);
            }
            if (ring.empty()) continue;
            int p = positions[static_cast<std::size_t>(c)];
            const int n = static_cast<int>(ring.size());
            // Each sample is swapped with the oldest stored one, so the output lags the input by
            // the ring size in frames.
            for (int f = 0; f < kBlockFrames; ++f) {
                float& s = buffer[static_cast<std::size_t>(f) * kChannels + static_cast<std::size_t>(c)];
                const float out = ring[static_cast<std::size_t>(p)];
                ring[static_cast<std::size_t>(p)] = s;
                s = out;
                if (++p == n) p = 0;
            }
            // Saving the position lets the delay line continue across blocks instead of restarting
            // at zero.
            positions[static_cast<std::size_t>(c)] = p;
        }
        benchmark::DoNotOptimize(finite);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    reportBlockCost(state);
}
BENCHMARK(BM_LatencyCompensation64Reference);

}  // namespace

BENCHMARK_MAIN();
