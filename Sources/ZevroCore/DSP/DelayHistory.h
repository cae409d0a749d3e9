#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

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

/// `count` calls of `delayThrough` at once, in place on `samples` (sample i
/// at `samples[i · Stride]`), copying whole runs instead of stepping sample
/// by sample.
template <std::size_t Stride = 1>
inline void delayBlock(float* line, DelayHistory& history, int places, int delay, float* samples, int count) noexcept {
    if (count <= 0) return;
    if (delay > places - count) {
        // The block would overwrite places it still has to read.
        for (int i = 0; i < count; ++i) {
            float& x = samples[static_cast<std::size_t>(i) * Stride];
            x = delayThrough(line, history, places, delay, x);
        }
        return;
    }
    const auto copy = [](float* to, std::size_t toStride, const float* from, std::size_t fromStride, int n) {
        if (toStride == 1 && fromStride == 1) {
            std::memcpy(to, from, static_cast<std::size_t>(n) * sizeof(float));
        } else {
            for (int i = 0; i < n; ++i) to[static_cast<std::size_t>(i) * toStride] = from[static_cast<std::size_t>(i) * fromStride];
        }
    };
    const int start = history.write;
    const int firstRun = std::min(count, places - start);
    copy(line + start, 1, samples, Stride, firstRun);
    copy(line, 1, samples + static_cast<std::size_t>(firstRun) * Stride, Stride, count - firstRun);
    // Output i was written `delay` calls before it: silence when that was
    // before the history was forgotten. With no delay the output is the
    // input, already in place.
    if (delay > 0) {
        const int silent = std::clamp(delay - history.filled, 0, count);
        for (int i = 0; i < silent; ++i) samples[static_cast<std::size_t>(i) * Stride] = 0.0f;
        int read = start + silent - delay;
        if (read < 0) read += places;
        const int rest = count - silent;
        const int readRun = std::min(rest, places - read);
        float* to = samples + static_cast<std::size_t>(silent) * Stride;
        copy(to, Stride, line + read, 1, readRun);
        copy(to + static_cast<std::size_t>(readRun) * Stride, Stride, line, 1, rest - readRun);
    }
    history.write = start + count >= places ? start + count - places : start + count;
    history.filled = std::min(places, history.filled + count);
}

}  // namespace zevro
