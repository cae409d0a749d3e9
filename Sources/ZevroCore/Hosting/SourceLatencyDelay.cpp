#include "ZevroCore/Hosting/SourceLatencyDelay.h"

#include <cstdio>
#include <cstdlib>

#include "ZevroCore/Hosting/SourceLatencyCompensation.h"

namespace zevro {

SourceLatencyDelay::SourceLatencyDelay(std::int64_t frames, std::int64_t channels)
    : frames_(frames), channels_(channels) {
    if (frames < 1 || frames > SourceLatencyCompensation::maximumFrames || channels < 1 || channels > 64) {
        std::fputs("fatal: SourceLatencyDelay dimensions out of range\n", stderr);
        std::abort();
    }
    samples_.assign(static_cast<std::size_t>(frames * channels), 0.0f);
}

void SourceLatencyDelay::invalidateHistory() noexcept {
    position_ = 0;
    primingFrames_ = frames_;
}

void SourceLatencyDelay::process(float* samples, std::int64_t count) noexcept {
    if (samples == nullptr || count < 1 || count > 4096) return;
    float* ring = samples_.data();
    for (std::int64_t i = 0; i < count; ++i) {
        float* frame = samples + i * channels_;
        float* slot = ring + position_ * channels_;
        const bool priming = primingFrames_ > 0;
        for (std::int64_t c = 0; c < channels_; ++c) {
            const float x = frame[c];
            frame[c] = priming ? 0.0f : slot[c];
            slot[c] = x;
        }
        if (priming) --primingFrames_;
        if (++position_ == frames_) position_ = 0;
    }
}

}  // namespace zevro
