#include "ZevroCore/Transport/OutputLevelMeter.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace zevro {

void OutputBlockMeasure::measure(const float* interleaved, std::int64_t frameCount, std::int64_t channels) noexcept {
    meteredChannels = std::clamp<std::int64_t>(channels, 0, 64);
    frames = frameCount > 0 ? frameCount : 0;
    std::fill(peaks.begin(), peaks.begin() + meteredChannels, 0.0f);
    std::fill(sumSquares.begin(), sumSquares.begin() + meteredChannels, 0.0f);
    blockPeak = 0.0f;
    blockSum = 0.0f;
    nonZeroFrames = 0;
    if (channels <= 0) return;
    for (std::int64_t f = 0; f < frames; ++f) {
        const float* frame = interleaved + f * channels;
        for (std::int64_t c = 0; c < meteredChannels; ++c) {
            const float x = frame[c];
            const float magnitude = std::fabs(x);
            peaks[c] = std::max(peaks[c], magnitude);
            sumSquares[c] += x * x;
            blockPeak = std::max(blockPeak, magnitude);
            blockSum += x * x;
        }
        for (std::int64_t c = 0; c < channels; ++c) {
            if (frame[c] != 0.0f) {
                ++nonZeroFrames;
                break;
            }
        }
    }
}

void OutputLevelMeter::merge(const OutputBlockMeasure& block) noexcept {
    std::lock_guard guard(lock_);
    for (std::int64_t c = 0; c < block.meteredChannels; ++c) {
        state_.peak[c] = std::max(state_.peak[c], block.peaks[c]);
        state_.sumSq[c] += block.sumSquares[c];
    }
    state_.sampleCount += static_cast<std::uint64_t>(block.frames * block.meteredChannels);
    state_.masterPeak = std::max(state_.masterPeak, block.blockPeak);
    state_.masterSumSq += block.blockSum;
}

OutputLevels OutputLevelMeter::levelsOf(const State& state, std::int64_t channels) {
    const std::int64_t k = std::clamp<std::int64_t>(channels, 0, kChannels);
    OutputLevels levels;
    levels.perChannelPeak.assign(state.peak.begin(), state.peak.begin() + k);
    levels.perChannelRMS.resize(static_cast<std::size_t>(k), 0.0f);
    // Frames accumulated per channel; 1 while fewer samples than channels.
    const std::uint64_t divisor = k > 0 && state.sampleCount >= static_cast<std::uint64_t>(k)
                                      ? state.sampleCount / static_cast<std::uint64_t>(k)
                                      : 1;
    for (std::int64_t i = 0; i < k; ++i) {
        if (state.sumSq[i] > 0.0f) levels.perChannelRMS[i] = std::sqrt(state.sumSq[i] / static_cast<float>(divisor));
    }
    levels.masterPeak = state.masterPeak;
    if (state.masterSumSq > 0.0f && state.sampleCount > 0) {
        levels.masterRMS = std::sqrt(state.masterSumSq / static_cast<float>(state.sampleCount));
    }
    return levels;
}

OutputLevels OutputLevelMeter::levels(std::int64_t channels) {
    State copy;
    {
        std::lock_guard guard(lock_);
        copy = state_;
    }
    return levelsOf(copy, channels);
}

OutputLevels OutputLevelMeter::levelsAndReset(std::int64_t channels) {
    State copy;
    {
        std::lock_guard guard(lock_);
        copy = state_;
        state_ = State{};
    }
    return levelsOf(copy, channels);
}

void OutputLevelMeter::reset() {
    std::lock_guard guard(lock_);
    state_ = State{};
}

std::uint64_t OutputLevelMeter::sampleCount() {
    std::lock_guard guard(lock_);
    return state_.sampleCount;
}

}  // namespace zevro
