#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/HAL/ALSASampleFormat.h"

typedef struct _snd_pcm snd_pcm_t;

namespace zevro::platform::hal {

/// One direction of an ALSA PCM, moved a period at a time by read/write
/// transfer as interleaved 32-bit floats. Opening and closing belong to
/// control threads; `start`, `read`, `write` never allocate.
class ALSAStream {
public:
    enum class Direction { input, output };

    struct Request {
        std::string pcm;
        Direction direction = Direction::output;
        std::uint32_t channels = 2;
        double rate = 48000;
        std::uint32_t periodFrames = 256;
        /// Periods in the device buffer.
        std::uint32_t periods = 2;
    };

    /// What the device granted.
    struct Setup {
        double rate = 0;
        std::uint32_t periodFrames = 0;
        std::uint32_t bufferFrames = 0;
        std::uint32_t channels = 0;
        ALSASampleFormat format = ALSASampleFormat::float32;
    };

    enum class Transfer {
        done,
        /// The device ran out (or was stopped by a forced xrun): restart it.
        xrun,
        /// The device is gone or broken beyond a restart.
        gone,
    };

    ALSAStream() = default;
    ~ALSAStream();
    ALSAStream(const ALSAStream&) = delete;
    ALSAStream& operator=(const ALSAStream&) = delete;

    /// 0, or a negative error number from ALSA; a failed open leaves the
    /// stream closed.
    int open(const Request& request);
    void close() noexcept;
    bool isOpen() const noexcept { return pcm_ != nullptr; }
    const Setup& setup() const noexcept { return setup_; }
    Direction direction() const noexcept { return direction_; }
    /// Frames queued in the device ahead of the cycle's own period: an
    /// output frame written now is played after this many; 0 for input.
    std::uint32_t latencyFrames() const noexcept;

    /// Prepares and starts; an output is first filled with the silence that
    /// stands ahead of every cycle.
    Transfer start() noexcept;
    /// One period of `setup().channels` interleaved samples.
    Transfer read(float* samples) noexcept;
    Transfer write(const float* samples) noexcept;
    /// The next transfer stops the device as an xrun does.
    void forceXrun() noexcept { forcedXrun_.store(true); }

private:
    Transfer transfer(void* raw, std::uint32_t frames) noexcept;

    snd_pcm_t* pcm_ = nullptr;
    Direction direction_ = Direction::output;
    Setup setup_;
    std::vector<std::uint8_t> raw_;      // one period in the device's format
    std::vector<std::uint8_t> silence_;  // the prefill, in the device's format
    std::atomic<bool> forcedXrun_{false};
};

/// A readable text for a negative ALSA error number.
std::string alsaErrorText(int error);

}  // namespace zevro::platform::hal
