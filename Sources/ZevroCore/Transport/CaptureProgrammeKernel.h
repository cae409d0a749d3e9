#pragma once

#include <cstdint>

namespace zevro {

/// One capture block's programme, already checked: planar source channels
/// routed into interleaved render channels, and the mix slots that replace
/// their output channel with a weighted sum of the first `summedChannels`
/// source channels (at most 64). `slots` lists up to 32 slot indices in
/// ascending output order, each output at most once and inside the render
/// width.
struct CaptureProgramme {
    const float* const* planar = nullptr;
    std::int64_t sourceChannels = 0;
    std::int64_t frames = 0;
    const std::int64_t* route = nullptr;
    std::int64_t renderChannels = 0;
    float* dst = nullptr;
    const std::int64_t* slots = nullptr;
    std::int64_t slotCount = 0;
    const std::int64_t* slotOut = nullptr;
    const float* coefficients = nullptr;
    std::int64_t coefficientStride = 0;
    std::int64_t summedChannels = 0;
    bool precise = false;
};

/// Runs a capture programme in chunks of frames small enough to stay in the
/// first-level cache: register-tiled weighted sums (each sum from 0, in
/// channel order, as the plain per-frame loop adds them, so the result is
/// bit-identical) and a 4 × 4 blocked transpose from planes to frames.
/// Compiled for every register width the lane kernels know; allocates nothing.
class CaptureProgrammeKernel final {
public:
    CaptureProgrammeKernel() = delete;

    /// Runs the programme on the widest registers in use (see ChannelLanes.h).
    static void run(const CaptureProgramme& programme) noexcept;
};

}  // namespace zevro
