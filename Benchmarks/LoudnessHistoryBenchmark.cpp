/*
 * Times the loudness history's hot paths and the meter ballistics. A helper fills a history ring
 * to capacity from synthetic snapshots while moving an injected clock, a double shared with the
 * benchmark so it can hold time still or leave it where the fill stopped. The append, true-peak
 * scan and ordered-read benchmarks all start from that full ring. Another benchmark writes a
 * 1,000-line batch to a per-process temporary file, and the last steps 64-channel ballistics at a
 * fixed 50 ms interval.
 */
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ZevroMonitorApp/Loudness/LoudnessHistory.h"
#include "ZevroMonitorApp/Loudness/MeterBallistics.h"

using namespace zevro;

namespace {

LoudnessSnapshot reading(std::int64_t blocks, float truePeak) {
    LoudnessSnapshot s;
    s.blocks = blocks;
    s.integrated = -20.0f;
    s.momentary = -19.0f;
    s.shortTerm = -21.0f;
    s.truePeakDBTP = truePeak;
    s.samplePeakDBFS = -4.0f;
    return s;
}

/// A full three-hour history at five samples a second, with a true peak over
/// -1 dBTP in every tenth sample.
std::unique_ptr<LoudnessHistory> fullHistory(std::shared_ptr<double> now) {
    // The clock lambda holds its own share of the double, so the history keeps reading whatever
    // the caller last stored, even after this function returns.
    auto history = std::make_unique<LoudnessHistory>("source", std::nullopt, [now] { return *now; });
    for (std::size_t i = 0; i < LoudnessHistory::capacity; ++i) {
        *now = 0.2 * static_cast<double>(i);
        // Block counts start at 1, and i % 10 == 0 makes samples 0, 10, 20 and so on the -0.5 dBTP
        // peaks.
        history->append(reading(static_cast<std::int64_t>(i) + 1, i % 10 == 0 ? -0.5f : -3.0f));
    }
    return history;
}

}  // namespace

// Appending on a full ring overwrites in place (the unit tests check it allocates nothing).
static void BM_AppendOnFullRing(benchmark::State& state) {
    auto now = std::make_shared<double>(0);
    auto history = fullHistory(now);
    // Called before timing, so any flush work left by the fill happens outside the measured loop.
    history->flush();
    const LoudnessSnapshot snapshot = reading(1, -3.0f);
    // The clock stands still, so no flush is started: only the ring and the pending list move.
    for (auto _ : state) history->append(snapshot);
}
BENCHMARK(BM_AppendOnFullRing);

static void BM_TPEventsOverFullRing(benchmark::State& state) {
    // After the fill the clock holds the last sample's time and nothing advances it again.
    auto history = fullHistory(std::make_shared<double>(0));
    // -1 dBTP lies between the two peak levels used by the fill, so only every tenth sample
    // crosses it.
    for (auto _ : state) benchmark::DoNotOptimize(history->tpEvents(-1.0f));
}
BENCHMARK(BM_TPEventsOverFullRing)->Unit(benchmark::kMicrosecond);

static void BM_OrderedSamplesLast60(benchmark::State& state) {
    auto history = fullHistory(std::make_shared<double>(0));
    for (auto _ : state) benchmark::DoNotOptimize(history->orderedSamples(60));
}
BENCHMARK(BM_OrderedSamplesLast60)->Unit(benchmark::kMicrosecond);

static void BM_WritePending1000Lines(benchmark::State& state) {
    // The process id in the folder name keeps concurrent runs from sharing a file.
    const auto file = std::filesystem::temp_directory_path() /
                      ("zevro-loudness-bench-" + std::to_string(::getpid())) / "bench.jsonl";
    std::vector<LoudnessSample> batch;
    // Timestamps run 0.2 s apart and block numbers run from 1 to 1,000.
    for (int i = 0; i < 1'000; ++i) batch.push_back({0.2 * i, -21.3f, -19.1f, -20.25f, -3.7f, -4.9f, "source", i + 1});
    for (auto _ : state) {
        LoudnessHistory::writePending(batch, file);
        state.PauseTiming();
        // The file is deleted outside timing, so each timed write starts with no file present.
        std::filesystem::remove(file);
        state.ResumeTiming();
    }
    // Removes the per-process folder as well as the file.
    std::filesystem::remove_all(file.parent_path());
}
BENCHMARK(BM_WritePending1000Lines)->Unit(benchmark::kMillisecond);

static void BM_BallisticsStep64Channels(benchmark::State& state) {
    auto meter = MeterBallistics::standard();
    std::vector<float> raw(64);
    // Raw levels rise 0.01 per channel, from 0 on channel 0 to 0.63 on channel 63.
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = 0.01f * static_cast<float>(i);
    double now = 0;
    for (auto _ : state) {
        // The clock advances by the same 0.05 s passed as the step, so elapsed time and timestamps
        // agree.
        now += 0.05;
        meter.process(raw, 0.05, now);
        benchmark::DoNotOptimize(meter.display().data());
    }
}
BENCHMARK(BM_BallisticsStep64Channels);

BENCHMARK_MAIN();
