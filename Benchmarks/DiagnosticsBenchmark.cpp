/*
 * Times concurrent logging through DiagnosticsLog and a full archive export by
 * DiagnosticsExporter, both inside a temporary home and configuration folder. The Isolation
 * singleton redirects Paths and the config directory on its first use. At static destruction it
 * undoes both redirections and deletes the folder. The export benchmark fills the event and engine
 * logs with repeated lines before timing, then reports peak resident memory, the growth of that
 * peak and the archive size.
 */
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/Paths/Paths.h"
#include "ZevroMonitorApp/Diagnostics/DiagnosticsExporter.h"
#include "ZevroMonitorApp/Diagnostics/DiagnosticsLog.h"
#include "ZevroMonitorApp/Model/ConfigDirectoryOverride.h"

namespace {

namespace fs = std::filesystem;

// An isolated home and configuration folder, made once and removed at exit.
class Isolation {
public:
    Isolation() {
        std::string pattern = (fs::temp_directory_path() / "zevro-diagnostics-bench-XXXXXX").string();
        // mkdtemp fills in the trailing XXXXXX of pattern in place, so pattern must be a writable
        // buffer ending in those six characters.
        root_ = ::mkdtemp(pattern.data());
        fs::create_directories(config());
        zevro::platform::Paths::setIsolatedRoot(root_ / "home");
        zevro::ConfigDirectoryOverride::set(config());
    }
    ~Isolation() {
        // The overrides are cleared before the folder is removed, so nothing resolves paths into a
        // directory that has been deleted.
        zevro::ConfigDirectoryOverride::set(std::nullopt);
        zevro::platform::Paths::setIsolatedRoot(std::nullopt);
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    fs::path config() const { return root_ / "config"; }
    fs::path root() const { return root_; }

private:
    fs::path root_;
};

Isolation& isolation() {
    // As a function-local static, it is built on the first call and destroyed after main returns,
    // so both benchmarks share one folder.
    static Isolation instance;
    return instance;
}

void fill(const fs::path& file, std::size_t bytes) {
    const std::string line = "2026-12-16 04:12:05.123 [ENG] a statistics line of the usual length, 0.0 dB\n";
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    // Whole lines are written until the count reaches bytes, so the file can exceed bytes by up to
    // one line minus one byte.
    for (std::size_t written = 0; written < bytes; written += line.size()) out << line;
}

// Lines from four threads at once: each is in the ring and on disk when log returns.
void BM_DiagnosticsLogFourThreads(benchmark::State& state) {
    // Thread 0 is the one that sets up the isolation before it logs.
    if (state.thread_index() == 0) isolation();
    auto& log = zevro::DiagnosticsLog::shared();
    for (auto _ : state) log.log(zevro::DiagCategory::engine, "device list changed: 12 devices, 2 new");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DiagnosticsLogFourThreads)->Threads(4)->UseRealTime();

// A full export (no system log) with a 4 MiB event log and a 16 MiB engine log.
void BM_DiagnosticsExport(benchmark::State& state) {
    auto& iso = isolation();
    // The event log is filled to 4 MiB less 4096 bytes.
    fill(iso.config() / "events.log", 4 * 1024 * 1024 - 4096);
    fill(iso.config() / "engine.log", 16 * 1024 * 1024);
    const fs::path archive = iso.root() / "bench.zip";
    struct rusage before {};
    ::getrusage(RUSAGE_SELF, &before);
    for (auto _ : state) benchmark::DoNotOptimize(zevro::DiagnosticsExporter::exportArchive(archive, false));
    struct rusage after {};
    ::getrusage(RUSAGE_SELF, &after);
    state.counters["peakRSS_MiB"] = static_cast<double>(after.ru_maxrss) / 1024.0;
    // ru_maxrss is a high-water mark, so this is how much the exports raised the process peak, not
    // the memory still in use.
    state.counters["peakRSSGrowth_MiB"] = static_cast<double>(after.ru_maxrss - before.ru_maxrss) / 1024.0;
    state.counters["archive_MiB"] = static_cast<double>(fs::file_size(archive)) / (1024.0 * 1024.0);
}
// The run is fixed at five iterations; each one zips about 20 MiB of logs into the same archive
// path.
BENCHMARK(BM_DiagnosticsExport)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
