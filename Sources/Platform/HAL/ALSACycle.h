#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Platform/HAL/ALSAStream.h"
#include "Platform/HAL/HALTypes.h"

namespace zevro::platform::hal {

/// A registered I/O client of an ALSA device.
struct ALSAClient {
    IOProcID id = 0;
    IOClient client;
    bool started = false;
};

/// The clients of one device. The I/O thread holds `mutex` only while it
/// calls them, so a control thread that takes it knows no call is running.
struct ALSAClients {
    std::mutex mutex;
    std::vector<ALSAClient> list;
};

/// One device's I/O cycle: a period of input is read, handed with zeroed
/// output buffers to every started client, and the clients' output summed
/// and written. A device with one direction leaves the other stream closed.
class ALSACycle {
public:
    enum class Result { done, recovered, gone };

    /// The open streams must share one period size. Buffers are sized here.
    ALSACycle(ObjectID device, ALSAStream& input, ALSAStream& output);
    ALSACycle(const ALSACycle&) = delete;
    ALSACycle& operator=(const ALSACycle&) = delete;

    /// Starts the streams (output prefilled with silence).
    Result start() noexcept;
    /// Real-time: one cycle. An xrun restarts both streams and is counted.
    Result run(ALSAClients& clients) noexcept;

    std::uint32_t frames() const noexcept { return frames_; }
    double sampleRate() const noexcept { return rate_; }
    std::uint64_t xruns() const noexcept { return xruns_.load(); }
    /// Whether the device turned out to have no clock of its own (its
    /// transfers never wait) and cycles are paced by a timer instead.
    bool pacedByTimer() const noexcept { return paced_.load(); }

    /// Cycles in a row whose transfers did not wait that make a device clockless.
    static constexpr int kQuickCyclesForClockless = 8;

private:
    Result restart() noexcept;
    /// A PCM without a clock (`null`, a file over `null`) takes every period at
    /// once; it then runs at its nominal rate on the monotonic clock.
    void pace() noexcept;

    const ObjectID device_;
    ALSAStream& input_;
    ALSAStream& output_;
    std::uint32_t frames_ = 0;
    double rate_ = 0;
    std::int64_t sampleTime_ = 0;
    std::vector<float> in_;
    std::vector<float> mix_;
    std::vector<float> clientOut_;
    IOBufferList inputList_;
    IOBufferList outputList_;
    std::atomic<std::uint64_t> xruns_{0};
    std::atomic<bool> paced_{false};
    int quickCycles_ = 0;
    double lastCycleEnd_ = -1;  // monotonic seconds
    double nextCycleEnd_ = 0;
};

}  // namespace zevro::platform::hal
