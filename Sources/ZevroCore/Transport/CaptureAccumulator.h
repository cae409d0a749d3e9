#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "Platform/RealTime/UnfairLock.h"

namespace zevro {

class LoudnessMeter;

/// Capture statistics and the capture loudness meter. The capture thread
/// records every accepted block; control threads read totals (never cleared:
/// readers take differences) and a per-channel peak window that each read
/// clears. The lock covers only a few additions or a 64-entry copy.
class CaptureAccumulator final {
public:
    struct Snapshot {
        std::uint64_t callbacks = 0;
        std::uint64_t frames = 0;
        std::uint64_t nonZeroCallbacks = 0;
        float peak = 0.0f;
        double rms = 0.0;
        bool operator==(const Snapshot&) const = default;
    };

    static constexpr std::int64_t kWindowChannels = 64;

    CaptureAccumulator();
    ~CaptureAccumulator();
    CaptureAccumulator(const CaptureAccumulator&) = delete;
    CaptureAccumulator& operator=(const CaptureAccumulator&) = delete;

    LoudnessMeter& loudness() noexcept { return *loudness_; }

    /// Capture thread: one planar block.
    void record(const float* const* planar, std::int64_t channels, std::int64_t frames) noexcept;
    Snapshot snapshot() const noexcept;
    /// Copies the first min(count, 64) window peaks, zeroes the rest of
    /// `count`, and clears the window.
    void channelPeaksAndReset(float* into, std::int64_t count) noexcept;

private:
    std::unique_ptr<LoudnessMeter> loudness_;
    mutable platform::UnfairLock lock_;
    std::uint64_t callbacks_ = 0;
    std::uint64_t frames_ = 0;
    std::uint64_t nonZero_ = 0;
    float peak_ = 0.0f;
    double sumSquares_ = 0.0;
    std::uint64_t sampleCount_ = 0;
    std::array<float, kWindowChannels> window_{};
};

}  // namespace zevro
