#pragma once

#include <cstdint>

namespace zevro {

/// Where one channel's delay ring stands: the next place written and how many
/// places hold samples written since its history was last forgotten.
struct DelayHistory {
    std::int32_t write = 0;
    std::int32_t filled = 0;

    /// Forgets the past without touching the ring: places not written since
    /// read as silence, exactly as a cleared ring would. An audio thread never
    /// has to zero a whole line when a new bank arrives.
    void forget() noexcept {
        write = 0;
        filled = 0;
    }
};

/// Writes `x` to a ring of `places` samples and returns the sample written
/// `delay` calls ago (0 ≤ delay < places), or silence when that was before the
/// history was forgotten.
inline float delayThrough(float* line, DelayHistory& history, int places, int delay, float x) noexcept {
    line[history.write] = x;
    int read = history.write - delay;
    if (read < 0) read += places;
    if (history.filled < places) ++history.filled;
    const float out = delay < history.filled ? line[read] : 0.0f;
    if (++history.write == places) history.write = 0;
    return out;
}

}  // namespace zevro
