#include "ZevroCore/Hosting/SourceLatencyDelay.h"

#include <algorithm>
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

namespace {

/// Exchanges two runs that never overlap (the caller's frames and the ring).
void exchange(float* __restrict a, float* __restrict b, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        const float x = a[i];
        a[i] = b[i];
        b[i] = x;
    }
}

}  // namespace

void SourceLatencyDelay::process(float* samples, std::int64_t count) noexcept {
    if (samples == nullptr || count < 1 || count > 4096) return;
    // Frames and ring slots share one layout, so a run of frames up to the
    // ring's end (or the end of priming) is one exchange of whole runs.
    for (std::int64_t done = 0; done < count;) {
        std::int64_t run = std::min(count - done, frames_ - position_);
        const bool priming = primingFrames_ > 0;
        if (priming) run = std::min(run, primingFrames_);
        float* frame = samples + done * channels_;
        float* slot = samples_.data() + position_ * channels_;
        const auto n = static_cast<std::size_t>(run * channels_);
        if (priming) {
            std::copy_n(frame, n, slot);
            std::fill_n(frame, n, 0.0f);
            primingFrames_ -= run;
        } else {
            exchange(frame, slot, n);
        }
        position_ += run;
        if (position_ == frames_) position_ = 0;
        done += run;
    }
}

}  // namespace zevro
