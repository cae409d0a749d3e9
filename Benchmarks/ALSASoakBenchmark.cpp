#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
constexpr std::uint32_t kChannels = 2;
constexpr double kWarmUpSeconds = 2;

/// Frames carry their own index (exact in a float up to 2^24), so the I/O
/// thread can tell a lost or repeated frame from a good one.
float frameValue(std::uint64_t frame) { return static_cast<float>(frame % (1u << 24)); }

struct SoakClient {
    std::atomic<std::uint64_t> cycles{0};
    std::atomic<std::uint64_t> frames{0};
    std::atomic<std::uint64_t> discontinuities{0};
    std::atomic<std::uint64_t> output{0};
    float last = -1;

    static void proc(void* context, const hal::IOCycle& cycle) {
        auto* self = static_cast<SoakClient*>(context);
        const hal::IOBuffer& in = cycle.input->buffers[0];
        const hal::IOBuffer& out = cycle.output->buffers[0];
        const auto* samples = static_cast<const float*>(in.data);
        for (std::uint32_t f = 0; f < cycle.frames; ++f) {
            const float value = samples[std::size_t{f} * in.channels];
            if (self->last >= 0 && value != self->last + 1 && !(value == 0 && self->last == (1u << 24) - 1)) {
                self->discontinuities.fetch_add(1, std::memory_order_relaxed);
            }
            self->last = value;
        }
        std::memcpy(out.data, in.data, std::size_t{cycle.frames} * std::min(in.channels, out.channels) * sizeof(float));
        self->frames.fetch_add(cycle.frames, std::memory_order_relaxed);
        self->output.fetch_add(cycle.frames, std::memory_order_relaxed);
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

/// The ALSA backend on a `file` PCM for ten minutes (ZEVRO_SOAK_SECONDS to
/// change it), at the I/O thread's real-time priority: its capture reads a
/// FIFO that a generator fills at 48 kHz by the wall clock, its playback
/// writes to /dev/null, and the client copies one to the other. Reported:
/// xruns the device recovered from, frames lost or repeated on the way in,
/// and the frames queued in the FIFO between generator and capture (the
/// input latency) after a warm-up, whose spread shows whether it drifts.
void BM_ALSASoakFilePCM(benchmark::State& state) {
    const fs::path folder = fs::temp_directory_path() / ("zevro-soak-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path fifo = folder / "input.fifo";
    ::mkfifo(fifo.c_str(), 0600);
    const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    const fs::path configuration = folder / "asound.conf";
    std::ofstream(configuration) << "pcm.null { type null }\n"
                                    "pcm.soakIn { type file slave.pcm \"null\" file \"/dev/null\" infile \""
                                 << fifo.string()
                                 << "\" format \"raw\" }\n"
                                    "pcm.soakOut { type file slave.pcm \"null\" file \"/dev/null\" format \"raw\" }\n"
                                    "pcm.soak { type asym capture.pcm \"soakIn\" playback.pcm \"soakOut\" "
                                    "hint { show on description \"Soak\" } }\n";
    ::setenv("ALSA_CONFIG_PATH", configuration.c_str(), 1);

    const double seconds = soakSeconds();
    for (auto _ : state) {
        hal::ALSA backend;
        hal::ObjectID device = hal::kObjectUnknown;
        if (writer < 0 || backend.deviceForUID("alsa:pcm:soak", device) != hal::status::kNoError) {
            state.SkipWithError("the soak PCM is not listed");
            break;
        }
        auto client = std::make_shared<SoakClient>();
        hal::IOProcID proc = 0;
        backend.createIOProc(device, hal::IOClient{&SoakClient::proc, nullptr, client}, proc);

        // The generator: frames due by the wall clock, every 2 ms.
        std::atomic<bool> stop{false};
        std::uint64_t written = 0;
        std::int64_t backlogMin = std::numeric_limits<std::int64_t>::max();
        std::int64_t backlogMax = 0;
        std::uint64_t shortWrites = 0;
        std::thread generator([&] {
            timespec start{};
            ::clock_gettime(CLOCK_MONOTONIC, &start);
            timespec next = start;
            std::vector<float> block;
            while (!stop) {
                next.tv_nsec += 2'000'000;
                if (next.tv_nsec >= 1'000'000'000) {
                    next.tv_nsec -= 1'000'000'000;
                    ++next.tv_sec;
                }
                ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
                const double elapsed =
                    static_cast<double>(next.tv_sec - start.tv_sec) + static_cast<double>(next.tv_nsec - start.tv_nsec) * 1e-9;
                const auto due = static_cast<std::uint64_t>(elapsed * kRate);
                if (due <= written) continue;
                const std::size_t count = due - written;
                block.resize(count * kChannels);
                for (std::size_t f = 0; f < count; ++f) {
                    for (std::uint32_t c = 0; c < kChannels; ++c) block[f * kChannels + c] = frameValue(written + f);
                }
                const auto bytes = static_cast<ssize_t>(block.size() * sizeof(float));
                if (::write(writer, block.data(), static_cast<std::size_t>(bytes)) != bytes) ++shortWrites;
                written = due;
                int queued = 0;
                if (elapsed > kWarmUpSeconds && ::ioctl(writer, FIONREAD, &queued) == 0) {
                    const std::int64_t frames = queued / static_cast<int>(kChannels * sizeof(float));
                    backlogMin = std::min(backlogMin, frames);
                    backlogMax = std::max(backlogMax, frames);
                }
            }
        });
        backend.startIOProc(proc);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        backend.stopIOProc(proc);
        stop = true;
        generator.join();

        std::uint32_t xruns = 0;
        std::uint32_t size = sizeof xruns;
        backend.getPropertyData(device, {hal::selector::kProcessorOverload, hal::scope::kGlobal, hal::kElementMain},
                                size, &xruns);
        backend.destroyIOProc(proc);
        state.counters["seconds"] = seconds;
        state.counters["cycles"] = static_cast<double>(client->cycles.load());
        state.counters["xruns"] = xruns;
        state.counters["lost_or_repeated"] = static_cast<double>(client->discontinuities.load());
        state.counters["short_writes"] = static_cast<double>(shortWrites);
        state.counters["frames_behind"] = static_cast<double>(written) - static_cast<double>(client->frames.load());
        state.counters["latency_min_ms"] = backlogMin == std::numeric_limits<std::int64_t>::max()
                                               ? 0
                                               : static_cast<double>(backlogMin) * 1000.0 / kRate;
        state.counters["latency_max_ms"] = static_cast<double>(backlogMax) * 1000.0 / kRate;
    }
    ::unsetenv("ALSA_CONFIG_PATH");
    if (writer >= 0) ::close(writer);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
BENCHMARK(BM_ALSASoakFilePCM)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
