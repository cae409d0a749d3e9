#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "BlockBudget.h"
#include "Platform/HAL/ALSACycle.h"
#include "Platform/HAL/ALSAStream.h"

namespace {

namespace hal = zevro::platform::hal;

constexpr std::uint32_t kChannels = 64;
constexpr std::uint32_t kPeriod = 256;

/// What a light client does: the input straight to the output.
void copyThrough(void*, const hal::IOCycle& cycle) {
    const hal::IOBuffer& in = cycle.input->buffers[0];
    const hal::IOBuffer& out = cycle.output->buffers[0];
    std::memcpy(out.data, in.data, std::size_t{cycle.frames} * std::min(in.channels, out.channels) * sizeof(float));
}

/// One period of the I/O thread against ALSA's `null` PCM, which keeps no
/// time, so only the thread's own work is measured: 64 channels read,
/// handed to a client, summed and written, at 256 frames and 48 kHz (the
/// budget of one period is 5.33 ms).
void BM_ALSACycleNullPCM(benchmark::State& state) {
    hal::ALSAStream input;
    hal::ALSAStream output;
    const auto open = [&](hal::ALSAStream& stream, hal::ALSAStream::Direction direction) {
        return stream.open({"null", direction, kChannels, 48000, kPeriod, 2});
    };
    if (open(output, hal::ALSAStream::Direction::output) < 0 || open(input, hal::ALSAStream::Direction::input) < 0) {
        state.SkipWithError("ALSA's null PCM does not open");
        return;
    }
    hal::ALSACycle cycle(2, input, output);
    hal::ALSAClients clients;
    clients.list.push_back(hal::ALSAClient{1, hal::IOClient{&copyThrough, nullptr, nullptr}, true});
    if (cycle.start() != hal::ALSACycle::Result::done || cycle.frames() != kPeriod) {
        state.SkipWithError("the null PCM did not grant 256-frame periods");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(cycle.run(clients));
    }
    reportFrameCost(state, kPeriod);
}
BENCHMARK(BM_ALSACycleNullPCM);

}  // namespace

BENCHMARK_MAIN();
