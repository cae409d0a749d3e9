#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/HAL/ALSA.h"

namespace {

namespace hal = zevro::platform::hal;
namespace fs = std::filesystem;

constexpr double kRate = 48000;
constexpr double kWarmUpSeconds = 2;

double monotonicSeconds() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

/// Runs on the I/O thread: writes a generated tone and keeps, without
/// allocating, how far the frames played so far run ahead of or behind the
/// wall clock since the first cycle (the output latency's drift) and the
/// longest gap between two cycles.
struct SoakClient {
    std::uint64_t frames = 0;
    double first = -1;
    double lastCycle = -1;
    double phase = 0;
    std::atomic<std::uint64_t> cycles{0};
    std::atomic<double> aheadMin{1e9};
    std::atomic<double> aheadMax{-1e9};
    std::atomic<double> longestGap{0};
    std::atomic<std::uint64_t> lateCycles{0};

    static void proc(void* context, const hal::IOCycle& cycle) {
        auto* self = static_cast<SoakClient*>(context);
        const double now = monotonicSeconds();
        if (self->first < 0) self->first = now;
        const double period = static_cast<double>(cycle.frames) / cycle.sampleRate;
        if (self->lastCycle >= 0) {
            const double gap = now - self->lastCycle;
            if (gap > self->longestGap.load(std::memory_order_relaxed)) self->longestGap.store(gap);
            if (gap > 2 * period) self->lateCycles.fetch_add(1, std::memory_order_relaxed);
        }
        self->lastCycle = now;
        if (now - self->first > kWarmUpSeconds) {
            const double ahead = static_cast<double>(self->frames) / cycle.sampleRate - (now - self->first);
            if (ahead < self->aheadMin.load(std::memory_order_relaxed)) self->aheadMin.store(ahead);
            if (ahead > self->aheadMax.load(std::memory_order_relaxed)) self->aheadMax.store(ahead);
        }
        const hal::IOBuffer& out = cycle.output->buffers[0];
        auto* samples = static_cast<float*>(out.data);
        for (std::uint32_t f = 0; f < cycle.frames; ++f) {
            const auto value = static_cast<float>(0.25 * std::sin(self->phase));
            self->phase += 2.0 * M_PI * 997.0 / cycle.sampleRate;
            if (self->phase > 2.0 * M_PI) self->phase -= 2.0 * M_PI;
            for (std::uint32_t c = 0; c < out.channels; ++c) samples[std::size_t{f} * out.channels + c] = value;
        }
        self->frames += cycle.frames;
        self->cycles.fetch_add(1, std::memory_order_relaxed);
    }
};

double soakSeconds() {
    if (const char* text = std::getenv("ZEVRO_SOAK_SECONDS")) {
        const double value = std::strtod(text, nullptr);
        if (value > 0) return value;
    }
    return 600;
}

/// The ALSA backend playing a generated tone into a `file` PCM (written to
/// /dev/null) for ten minutes (ZEVRO_SOAK_SECONDS to change it), at the I/O
/// thread's real-time priority. A file PCM keeps no time of its own, so the
/// backend paces it at its nominal rate. Reported: xruns the device
/// recovered from, cycles that came more than two periods after the one
/// before, the longest gap, and how far the frames played run ahead of the
/// wall clock after a warm-up (min/max: a stable output latency keeps them
/// within a period of each other).
void BM_ALSASoakFilePCM(benchmark::State& state) {
    const fs::path folder = fs::temp_directory_path() / ("zevro-soak-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path configuration = folder / "asound.conf";
    std::ofstream(configuration) << "pcm.null { type null }\n"
                                    "pcm.soak { type file slave.pcm \"null\" file \"/dev/null\" format \"raw\" "
                                    "hint { show on description \"Soak\" } }\n";
    ::setenv("ALSA_CONFIG_PATH", configuration.c_str(), 1);

    const double seconds = soakSeconds();
    for (auto _ : state) {
        hal::ALSA backend;
        hal::ObjectID device = hal::kObjectUnknown;
        if (backend.deviceForUID("alsa:pcm:soak", device) != hal::status::kNoError) {
            state.SkipWithError("the soak PCM is not listed");
            break;
        }
        auto client = std::make_shared<SoakClient>();
        hal::IOProcID proc = 0;
        backend.createIOProc(device, hal::IOClient{&SoakClient::proc, nullptr, client}, proc);
        backend.startIOProc(proc);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        backend.stopIOProc(proc);

        std::uint32_t xruns = 0;
        std::uint32_t size = sizeof xruns;
        backend.getPropertyData(device, {hal::selector::kProcessorOverload, hal::scope::kGlobal, hal::kElementMain},
                                size, &xruns);
        std::uint32_t period = 0;
        size = sizeof period;
        backend.getPropertyData(device, {hal::selector::kBufferFrameSize, hal::scope::kGlobal, hal::kElementMain},
                                size, &period);
        backend.destroyIOProc(proc);
        state.counters["seconds"] = seconds;
        state.counters["period_ms"] = period * 1000.0 / kRate;
        state.counters["cycles"] = static_cast<double>(client->cycles.load());
        state.counters["xruns"] = xruns;
        state.counters["late_cycles"] = static_cast<double>(client->lateCycles.load());
        state.counters["longest_gap_ms"] = client->longestGap.load() * 1000.0;
        state.counters["ahead_min_ms"] = client->aheadMin.load() * 1000.0;
        state.counters["ahead_max_ms"] = client->aheadMax.load() * 1000.0;
    }
    ::unsetenv("ALSA_CONFIG_PATH");
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
BENCHMARK(BM_ALSASoakFilePCM)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
