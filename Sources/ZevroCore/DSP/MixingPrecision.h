#pragma once

#include <cstdint>

#include "Platform/RealTime/UnfairLock.h"

namespace zevro {

/// The switch between 32-bit and 64-bit arithmetic for the capture-side mix
/// sums and the render-side gain ramp, and the reference kernels of both.
class MixingPrecision final {
public:
    MixingPrecision() = default;
    MixingPrecision(const MixingPrecision&) = delete;
    MixingPrecision& operator=(const MixingPrecision&) = delete;

    /// False (32-bit mixing) until turned on. Read once per callback or pull.
    bool enabled() noexcept;
    void setEnabled(bool enabled);

    /// Σ weights[c] × planar[c][frame], added from 0 in channel order; 64-bit
    /// products and sum when `precise`, converted to 32-bit at the end.
    static float weightedSum(const float* const* planar, std::int64_t frame, const float* weights,
                             std::int64_t channels, bool precise) noexcept;

    /// Sample `x` at frame `frame` of a ramp of `ramp` frames from `previous`
    /// to `target`, with u = min(frame, ramp) / max(ramp, 1).
    static float gain(float x, float previous, float target, std::int64_t frame, std::int64_t ramp,
                      bool precise) noexcept;

    /// Scales an interleaved block in place, channel c ramping from
    /// previous[c] to target[c]; bit-identical to `gain` on every sample.
    /// Real-time safe: no allocation, runs with flush-to-zero.
    static void applyGainRamp(float* interleaved, std::int64_t frames, std::int64_t channels, const float* previous,
                              const float* target, std::int64_t ramp, bool precise) noexcept;

private:
    platform::UnfairLock lock_;
    bool state_ = false;
};

}  // namespace zevro
