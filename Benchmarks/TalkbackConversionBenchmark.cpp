/*
 * Times the conversion of one 1,024-frame 44.1 kHz mono sine block to 48 kHz into the talkback
 * ring. Each iteration drains the ring so it never fills, and the cost is reported as a share of
 * the block's real duration.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "ZevroCore/Transport/RingBridge.h"
#include "ZevroCore/Transport/TalkbackCaptureProcessor.h"

namespace {

constexpr std::int64_t kFrames = 1'024;
// 1,024 / 44,100 is about 23.2 ms, the real time one input block spans.
constexpr double kBlockSeconds = double(kFrames) / 44'100.0;

// One microphone block of 1,024 frames converted from 44.1 to 48 kHz into
// the talkback ring.
void BM_TalkbackConversion(benchmark::State& state) {
    auto ring = zevro::RingBridge::create(zevro::TalkbackCaptureProcessor::ringCapacity);
    zevro::TalkbackCaptureProcessor processor(44'100, 48'000, ring, 4'096, 0);
    std::vector<float> block(kFrames);
    for (std::int64_t i = 0; i < kFrames; ++i) block[i] = float(0.5 * std::sin(2 * M_PI * 440.0 * double(i) / 44'100.0));
    std::vector<float> sink(8'192);
    for (auto _ : state) {
        // A false return ends the run with an error rather than timing more blocks.
        if (!processor.writeMono(block.data(), kFrames)) {
            state.SkipWithError("the processor turned unhealthy");
            return;
        }
        // Reading all that is available empties the ring every iteration. About 1,115 output
        // frames per block fit easily in the 8,192-float sink.
        ring->read(sink.data(), std::int64_t(ring->snapshot().availableNow));
    }
    using benchmark::Counter;
    // An inverted rate with this factor gives time per iteration over block duration, in percent.
    state.counters["budget_pct"] = Counter(kBlockSeconds * 0.01, Counter::kIsIterationInvariantRate | Counter::kInvert);
}
BENCHMARK(BM_TalkbackConversion);

}  // namespace

BENCHMARK_MAIN();
