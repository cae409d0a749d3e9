#pragma once

#include <cstdint>
#include <vector>

namespace zevro {

/// A multichannel whole-frame ring delay over interleaved samples. Made by
/// control code; `process` runs on one audio thread and never allocates.
class SourceLatencyDelay final {
public:
    /// `frames` 1…384,000 and `channels` 1…64; anything else stops the process.
    SourceLatencyDelay(std::int64_t frames, std::int64_t channels);
    SourceLatencyDelay(const SourceLatencyDelay&) = delete;
    SourceLatencyDelay& operator=(const SourceLatencyDelay&) = delete;

    std::int64_t frames() const { return frames_; }
    std::int64_t channels() const { return channels_; }

    /// Restarts the history: the next `frames` output frames are silent.
    void invalidateHistory() noexcept;
    /// Delays `count` (1…4,096) interleaved frames in place.
    void process(float* samples, std::int64_t count) noexcept;

private:
    std::int64_t frames_;
    std::int64_t channels_;
    std::vector<float> samples_;
    std::int64_t position_ = 0;
    std::int64_t primingFrames_ = 0;
};

}  // namespace zevro
