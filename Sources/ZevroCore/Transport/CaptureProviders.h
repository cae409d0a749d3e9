#pragma once

#include <cstdint>

namespace zevro {

/// Snapshots of control state the capture tap reads once per block (each
/// copies under its own short lock). Plain functions: they run on the tap
/// thread. An absent function is an absent provider.
struct CaptureProviders {
    /// Fills one source index per render channel; always asked for 64.
    void (*route)(void* context, std::int64_t* route, std::int64_t count) = nullptr;
    /// Fills 64 flags, one per input channel (non-zero = muted).
    void (*inputMutes)(void* context, std::uint8_t* mutes) = nullptr;
    /// Fills 32 slot outputs (−1 = empty) and 2,048 slot-major coefficients.
    void (*mix)(void* context, std::int64_t* slotOutputs, float* coefficients) = nullptr;
    /// Fill the (left, right) output pair of a renderer, −1 when none.
    void (*spatialSlots)(void* context, std::int64_t* pair) = nullptr;
    void (*roomSlots)(void* context, std::int64_t* pair) = nullptr;
    void* context = nullptr;
};

}  // namespace zevro
