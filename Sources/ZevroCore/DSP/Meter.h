#pragma once

#include <cstdint>

#include "Platform/RealTime/UnfairLock.h"

namespace zevro {

/// Peak and RMS of everything a meter has accumulated since its last reset.
struct MeterSnapshot {
    float peak = 0.0f;
    /// √(sum of squares / frames): with several channels the root of the
    /// summed channel powers, not a per-channel average.
    float rms = 0.0f;
    std::uint64_t frames = 0;

    bool operator==(const MeterSnapshot&) const = default;
};

/// The capture-side level meter: the capture callback adds its planar input,
/// a reader takes peak and RMS since the last reset.
class Meter final {
public:
    struct State {
        float peak = 0.0f;
        float rmsAccum = 0.0f;
        std::uint64_t frames = 0;

        bool operator==(const State&) const = default;
    };

    Meter() = default;
    Meter(const Meter&) = delete;
    Meter& operator=(const Meter&) = delete;

    /// Capture thread: `buffer` holds one pointer per channel (may be null).
    /// Computes outside the lock and merges three numbers under it.
    void update(const float* const* buffer, std::int64_t channels, std::int64_t frames) noexcept;

    MeterSnapshot snapshot();
    MeterSnapshot snapshotAndReset();

private:
    static MeterSnapshot snapshotOf(const State& state);

    platform::UnfairLock lock_;
    State state_;
};

}  // namespace zevro
