/*
 * Scales interleaved float audio by per-channel gains that move linearly from a previous to a
 * target value, and forms weighted sums across planar channels, in single or double precision as
 * the `precise` argument selects. applyGainRamp walks the channels in groups of at most
 * kChannelGroup and hands each group to rampGroup32 or rampGroup64; these ramp over the first
 * `ramp` frames and then hold the end gain. gain does the same arithmetic for one sample. enabled
 * and setEnabled keep a single flag behind lock_.
 */
#include "ZevroCore/MixingPrecision.h"

#include <algorithm>
#include <mutex>

#include "Platform/RealTime/DenormalGuard.h"

namespace zevro {
namespace {

// Channels are scaled in groups of this size so the per-group gains live on
// the stack and the inner loops run over contiguous samples of one frame.
constexpr std::int64_t kChannelGroup = 64;

// Fraction of the ramp reached at `frame`, held at 1 once frame passes ramp; max(ramp, 1) keeps
// the divisor non-zero. For ramp 4, frame 1 gives 0.25 and frame 6 gives 4 / 4 = 1.
float rampPosition32(std::int64_t frame, std::int64_t ramp) {
    return static_cast<float>(std::min(frame, ramp)) / static_cast<float>(std::max<std::int64_t>(ramp, 1));
}

double rampPosition64(std::int64_t frame, std::int64_t ramp) {
    return static_cast<double>(std::min(frame, ramp)) / static_cast<double>(std::max<std::int64_t>(ramp, 1));
}

// `count` must not exceed kChannelGroup because the gains sit in fixed stack arrays; `stride` is
// the number of samples per frame, so base + f × stride is this group's first channel in frame f.
void rampGroup32(float* base, std::int64_t frames, std::int64_t stride, std::int64_t count, const float* previous,
                 const float* target, std::int64_t ramp) {
    float p[kChannelGroup];
    float d[kChannelGroup];
    for (std::int64_t c = 0; c < count; ++c) {
        p[c] = previous[c];
        d[c] = target[c] - previous[c];
    }
    // A ramp longer than the block covers only the block's frames, and each frame still uses f /
    // ramp, so the block ends partway up the ramp; a ramp of 0 or below leaves no ramp frames.
    const std::int64_t rampFrames = std::clamp<std::int64_t>(ramp, 0, frames);
    for (std::int64_t f = 0; f < rampFrames; ++f) {
        const float u = rampPosition32(f, ramp);
        float* frame = base + f * stride;
        for (std::int64_t c = 0; c < count; ++c) frame[c] = frame[c] * (p[c] + d[c] * u);
    }
    if (rampFrames == frames) return;
    // For any ramp of 1 or more the position here is ramp / ramp = 1, so the held gain is the
    // target.
    const float u = rampPosition32(std::max<std::int64_t>(ramp, 0), ramp);
    float steady[kChannelGroup];
    bool unity = true;
    for (std::int64_t c = 0; c < count; ++c) {
        steady[c] = p[c] + d[c] * u;
        unity = unity && steady[c] == 1.0f;
    }
    // When every held gain is exactly 1, multiplying would leave the samples unchanged, so the
    // pass is skipped.
    if (unity) return;
    for (std::int64_t f = rampFrames; f < frames; ++f) {
        float* frame = base + f * stride;
        for (std::int64_t c = 0; c < count; ++c) frame[c] = frame[c] * steady[c];
    }
}

// Same shape as rampGroup32, but gains and products are computed in double and each sample is
// rounded to float once.
void rampGroup64(float* base, std::int64_t frames, std::int64_t stride, std::int64_t count, const float* previous,
                 const float* target, std::int64_t ramp) {
    double p[kChannelGroup];
    double d[kChannelGroup];
    for (std::int64_t c = 0; c < count; ++c) {
        p[c] = previous[c];
        d[c] = static_cast<double>(target[c]) - static_cast<double>(previous[c]);
    }
    const std::int64_t rampFrames = std::clamp<std::int64_t>(ramp, 0, frames);
    for (std::int64_t f = 0; f < rampFrames; ++f) {
        const double u = rampPosition64(f, ramp);
        float* frame = base + f * stride;
        for (std::int64_t c = 0; c < count; ++c) {
            frame[c] = static_cast<float>((d[c] * u + p[c]) * static_cast<double>(frame[c]));
        }
    }
    if (rampFrames == frames) return;
    const double u = rampPosition64(std::max<std::int64_t>(ramp, 0), ramp);
    double steady[kChannelGroup];
    bool unity = true;
    for (std::int64_t c = 0; c < count; ++c) {
        steady[c] = d[c] * u + p[c];
        unity = unity && steady[c] == 1.0;
    }
    if (unity) return;
    for (std::int64_t f = rampFrames; f < frames; ++f) {
        float* frame = base + f * stride;
        for (std::int64_t c = 0; c < count; ++c) {
            frame[c] = static_cast<float>(steady[c] * static_cast<double>(frame[c]));
        }
    }
}

}  // namespace

bool MixingPrecision::enabled() {
    std::lock_guard guard(lock_);
    return state_;
}

void MixingPrecision::setEnabled(bool enabled) {
    std::lock_guard guard(lock_);
    state_ = enabled;
}

// `frame` indexes every planar channel. Channels are summed in order, and the precise path rounds
// to float only once, after the last channel.
float MixingPrecision::weightedSum(const float* const* planar, std::int64_t frame, const float* weights,
                                   std::int64_t channels, bool precise) {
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

// Gain for one sample at `frame` of the ramp, using the same position and, when precise, the same
// double arithmetic as rampGroup64.
float MixingPrecision::gain(float x, float previous, float target, std::int64_t frame, std::int64_t ramp,
                            bool precise) {
    if (precise) {
        const double p = previous;
        const double t = target;
        return static_cast<float>(((t - p) * rampPosition64(frame, ramp) + p) * static_cast<double>(x));
    }
    return x * (previous + (target - previous) * rampPosition32(frame, ramp));
}

void MixingPrecision::applyGainRamp(float* interleaved, std::int64_t frames, std::int64_t channels,
                                    const float* previous, const float* target, std::int64_t ramp, bool precise) {
    if (frames < 1 || channels < 1) return;
    platform::DenormalGuard denormals;
    // The group pointers move by `first` while the stride stays `channels`, so each kernel sees
    // only its own columns. For 150 channels the groups start at 0, 64 and 128, with 64, 64 and 22
    // channels.
    for (std::int64_t first = 0; first < channels; first += kChannelGroup) {
        const std::int64_t count = std::min(kChannelGroup, channels - first);
        if (precise) {
            rampGroup64(interleaved + first, frames, channels, count, previous + first, target + first, ramp);
        } else {
            rampGroup32(interleaved + first, frames, channels, count, previous + first, target + first, ramp);
        }
    }
}

}  // namespace zevro
