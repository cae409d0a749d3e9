#include "ZevroCore/DSP/MixingPrecision.h"

#include <algorithm>
#include <mutex>

#include "Platform/RealTime/DenormalGuard.h"

namespace zevro {
namespace {

// Channels are scaled in groups of this size so the per-group gains live on
// the stack and the inner loops run over contiguous samples of one frame.
constexpr std::int64_t kChannelGroup = 64;

/// u = min(frame, ramp) / max(ramp, 1) in the working precision T.
template <typename T>
T rampPosition(std::int64_t frame, std::int64_t ramp) {
    return static_cast<T>(std::min(frame, ramp)) / static_cast<T>(std::max<std::int64_t>(ramp, 1));
}

/// x × (p + (t − p) × u) with every operand in T (addition and multiplication
/// commute exactly, so this is also ((t − p) × u + p) × x).
template <typename T>
float scaled(float x, T previous, T difference, T u) {
    return static_cast<float>(static_cast<T>(x) * (previous + difference * u));
}

/// One group of at most kChannelGroup channels, frame by frame so the inner
/// loops run over contiguous samples.
template <typename T>
void rampGroup(float* base, std::int64_t frames, std::int64_t stride, std::int64_t count, const float* previous,
               const float* target, std::int64_t ramp) {
    T p[kChannelGroup];
    T d[kChannelGroup];
    for (std::int64_t c = 0; c < count; ++c) {
        p[c] = static_cast<T>(previous[c]);
        d[c] = static_cast<T>(target[c]) - static_cast<T>(previous[c]);
    }
    const std::int64_t rampFrames = std::clamp<std::int64_t>(ramp, 0, frames);
    for (std::int64_t f = 0; f < rampFrames; ++f) {
        const T u = rampPosition<T>(f, ramp);
        float* frame = base + f * stride;
        for (std::int64_t c = 0; c < count; ++c) frame[c] = scaled(frame[c], p[c], d[c], u);
    }
    if (rampFrames == frames) return;
    // The steady part: each channel's gain at the end of the ramp, computed once.
    const T u = rampPosition<T>(std::max<std::int64_t>(ramp, 0), ramp);
    T steady[kChannelGroup];
    bool unity = true;
    for (std::int64_t c = 0; c < count; ++c) {
        steady[c] = p[c] + d[c] * u;
        unity = unity && steady[c] == T(1);
    }
    if (unity) return;
    for (std::int64_t f = rampFrames; f < frames; ++f) {
        float* frame = base + f * stride;
        for (std::int64_t c = 0; c < count; ++c) frame[c] = static_cast<float>(static_cast<T>(frame[c]) * steady[c]);
    }
}

}  // namespace

bool MixingPrecision::enabled() noexcept {
    std::lock_guard guard(lock_);
    return state_;
}

void MixingPrecision::setEnabled(bool enabled) {
    std::lock_guard guard(lock_);
    state_ = enabled;
}

float MixingPrecision::weightedSum(const float* const* planar, std::int64_t frame, const float* weights,
                                   std::int64_t channels, bool precise) noexcept {
    if (precise) {
        double sum = 0.0;
        for (std::int64_t c = 0; c < channels; ++c) {
            sum += static_cast<double>(weights[c]) * static_cast<double>(planar[c][frame]);
        }
        return static_cast<float>(sum);
    }
    float sum = 0.0f;
    for (std::int64_t c = 0; c < channels; ++c) sum += weights[c] * planar[c][frame];
    return sum;
}

float MixingPrecision::gain(float x, float previous, float target, std::int64_t frame, std::int64_t ramp,
                            bool precise) noexcept {
    if (precise) {
        const auto p = static_cast<double>(previous);
        return scaled(x, p, static_cast<double>(target) - p, rampPosition<double>(frame, ramp));
    }
    return scaled(x, previous, target - previous, rampPosition<float>(frame, ramp));
}

void MixingPrecision::applyGainRamp(float* interleaved, std::int64_t frames, std::int64_t channels,
                                    const float* previous, const float* target, std::int64_t ramp,
                                    bool precise) noexcept {
    if (frames < 1 || channels < 1) return;
    platform::DenormalGuard denormals;
    for (std::int64_t first = 0; first < channels; first += kChannelGroup) {
        const std::int64_t count = std::min(kChannelGroup, channels - first);
        const auto group = precise ? rampGroup<double> : rampGroup<float>;
        group(interleaved + first, frames, channels, count, previous + first, target + first, ramp);
    }
}

}  // namespace zevro
