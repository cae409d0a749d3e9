// One render pull of 1,024 frames at 2, 16 and 64 channels, with every stage
// of the output chain attached but idle, and with every stage present and
// running on every channel it can take; each with the single-precision and
// the precise gain ramp. The live rows add what the render engine does
// around a live pull: the output level meter and the copy into the
// device's planes. Target: the 64-channel live pull with every stage
// present within 3 % of the block.
#include <benchmark/benchmark.h>

#include <optional>
#include <vector>

#include "BlockBudget.h"
#include "Support/RenderStageSet.h"
#include "Platform/AudioEngine/AudioFormat.h"
#include "Platform/AudioEngine/PCMBuffer.h"
#include "ZevroCore/Transport/RenderEngine.h"

namespace {

using zevro::RenderEngine;
using zevro::RingBridge;
using zevro::testing_support::RenderStageSet;

struct Chain {
    RenderStageSet::Mode mode;
    bool precise;
    bool live = false;
};

void reportPullCost(benchmark::State& state) {
    reportBlockCost(state);
    state.counters["ns_per_pull"] =
        benchmark::Counter(1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void runPull(benchmark::State& state, Chain chain) {
    const auto channels = static_cast<int>(state.range(0));
    auto ring = RingBridge::create(RingBridge::kProgrammeCapacity);
    auto render = RenderEngine::create(ring);
    RenderStageSet set(channels, chain.mode);
    set.install(*render);
    set.stages.mixingPrecision->setEnabled(chain.precise);
    const std::vector<float> programme = noiseBlock(channels, 4242);
    const std::vector<float> talkback = noiseBlock(1, 99);
    std::vector<float> out(programme.size());
    const auto device =
        zevro::platform::PCMBuffer::create(*zevro::platform::AudioFormat::standard(kBlockRate, static_cast<std::uint32_t>(channels)), kBlockFrames);
    for (auto _ : state) {
        state.PauseTiming();
        ring->write(programme.data(), static_cast<std::int64_t>(programme.size()));
        set.talkback->write(talkback.data(), static_cast<std::int64_t>(talkback.size()));
        state.ResumeTiming();
        if (chain.live) {
            benchmark::DoNotOptimize(
                render->processOfflineLivePull(out.data(), kBlockFrames, channels, kBlockRate, *device));
        } else {
            benchmark::DoNotOptimize(render->processOfflinePull(out.data(), kBlockFrames, channels, kBlockRate));
        }
        benchmark::ClobberMemory();
    }
    reportPullCost(state);
}

using Mode = RenderStageSet::Mode;
void BM_RenderPullIdle(benchmark::State& state) { runPull(state, {Mode::idle, false}); }
void BM_RenderPullIdlePrecise(benchmark::State& state) { runPull(state, {Mode::idle, true}); }
void BM_RenderPullEveryStage(benchmark::State& state) { runPull(state, {Mode::running, false}); }
void BM_RenderPullEveryStagePrecise(benchmark::State& state) { runPull(state, {Mode::running, true}); }
void BM_RenderPullLiveEveryStage(benchmark::State& state) { runPull(state, {Mode::running, false, true}); }

BENCHMARK(BM_RenderPullIdle)->Arg(2)->Arg(16)->Arg(64);
BENCHMARK(BM_RenderPullIdlePrecise)->Arg(2)->Arg(16)->Arg(64);
BENCHMARK(BM_RenderPullEveryStage)->Arg(2)->Arg(16)->Arg(64);
BENCHMARK(BM_RenderPullEveryStagePrecise)->Arg(2)->Arg(16)->Arg(64);
BENCHMARK(BM_RenderPullLiveEveryStage)->Arg(2)->Arg(16)->Arg(64);

}  // namespace

BENCHMARK_MAIN();
