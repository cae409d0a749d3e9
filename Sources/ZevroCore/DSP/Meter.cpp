/*
 * Gathers peak and summed sample power from planar capture blocks and reports peak and RMS since
 * the last reset. update computes a block's figures without the lock and merges them into state_
 * under lock_. snapshotAndReset reads and clears in one critical section, so a block merged
 * concurrently lands in exactly one reading.
 */
#include "ZevroCore/DSP/Meter.h"

#include <cmath>
#include <mutex>

#include "Platform/RealTime/DenormalGuard.h"

namespace zevro {

void Meter::update(const float* const* buffer, std::int64_t channels, std::int64_t frames) noexcept {
    if (buffer == nullptr || channels < 1 || frames < 1) return;
    platform::DenormalGuard denormals;
    float peak = 0.0f;
    float sumSquares = 0.0f;
    for (std::int64_t c = 0; c < channels; ++c) {
        const float* samples = buffer[c];
        // A null channel is skipped; frames is counted once per block, whatever the channel count.
        if (samples == nullptr) continue;
        for (std::int64_t i = 0; i < frames; ++i) {
            // A non-finite sample counts as silence, as it would otherwise
            // pin peak or RMS until the next reset.
            const float x = std::isfinite(samples[i]) ? samples[i] : 0.0f;
            const float magnitude = std::fabs(x);
            if (magnitude > peak) peak = magnitude;
            sumSquares += x * x;
        }
    }
    std::lock_guard guard(lock_);
    if (peak > state_.peak) state_.peak = peak;
    state_.rmsAccum += sumSquares;
    state_.frames += static_cast<std::uint64_t>(frames);
}

MeterSnapshot Meter::snapshotOf(const State& state) {
    MeterSnapshot result{state.peak, 0.0f, state.frames};
    // Two channels of 100 frames at amplitude 1 give rmsAccum 200 and rms √2, about 1.414.
    if (state.frames > 0) result.rms = std::sqrt(state.rmsAccum / static_cast<float>(state.frames));
    return result;
}

MeterSnapshot Meter::snapshot() {
    std::lock_guard guard(lock_);
    return snapshotOf(state_);
}

MeterSnapshot Meter::snapshotAndReset() {
    std::lock_guard guard(lock_);
    const MeterSnapshot result = snapshotOf(state_);
    state_ = State{};
    return result;
}

}  // namespace zevro
