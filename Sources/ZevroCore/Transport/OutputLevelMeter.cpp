/*
 * Measures output blocks on the real-time thread and accumulates them into a locked state read by
 * other threads. measure uses a lane kernel to fill per-channel peaks and sums of squares, then
 * folds them into a block peak and sum. merge adds a measure into state_ under the lock. levels
 * and levelsAndReset copy state_ under the lock, and levelsOf derives RMS from the copy.
 * Per-channel RMS divides by frames per channel; master RMS divides by all samples.
 */
#include "ZevroCore/Transport/OutputLevelMeter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "ZevroCore/DSP/ChannelLanes.h"

namespace zevro {

namespace {

// Per-channel peaks and sums run across channels in the lanes of a register,
// frames in order, so each channel sees the operations of the plain loop in
// its order; only the block's sum is added up afterwards from the channels'.
struct MeasureKernel {
    // With width 4 and metered 10, two register groups cover channels 0–7 and the scalar loop
    // takes 8 and 9. Channels beyond metered feed only the sounding check. Accumulators are loaded
    // from, and stored back to, peaks and sums.
    template <int RegisterBytes>
    ZEVRO_LANE_INLINE static std::int64_t run(const float* interleaved, std::int64_t frames, std::int64_t channels,
                                              std::int64_t metered, float* peaks, float* sums) noexcept {
        constexpr int width = RegisterBytes / static_cast<int>(sizeof(float));
        // Sizes the stack arrays for 64 channels; metered never exceeds 64, so groups fit.
        constexpr int maxGroups = static_cast<int>(OutputLevelMeter::kChannels) / width;
        using Floats = RegisterLanes<float, width>;
        using Bits = RegisterLanes<std::int32_t, width>;
        const std::int64_t groups = metered / width;
        const std::int64_t tail = groups * width;
        Floats peak[maxGroups];
        Floats sum[maxGroups];
        for (std::int64_t g = 0; g < groups; ++g) {
            std::memcpy(&peak[g], peaks + g * width, sizeof(Floats));
            std::memcpy(&sum[g], sums + g * width, sizeof(Floats));
        }
        std::int64_t nonZeroFrames = 0;
        for (std::int64_t f = 0; f < frames; ++f) {
            const float* frame = interleaved + f * channels;
            Bits sounding{};
            for (std::int64_t g = 0; g < groups; ++g) {
                Floats x;
                std::memcpy(&x, frame + g * width, sizeof x);
                // Clearing the sign bit gives |x|. Since peak < NaN is false, a NaN keeps the old
                // peak, as std::max does in the scalar loop.
                const Floats magnitude = (Floats)((Bits)x & 0x7fffffff);
                peak[g] = ZEVRO_LANE_SELECT(Floats, Bits, peak[g] < magnitude, magnitude, peak[g]);
                sum[g] += x * x;
                // A comparison, not the bits: a denormal reads as silence where the
                // thread flushes denormals, as in the plain loop.
                sounding |= x != 0.0f;
            }
            // A frame counts as sounding if any lane of any group compared non-zero.
            std::int32_t any = 0;
            for (int k = 0; k < width; ++k) any |= sounding[k];
            for (std::int64_t c = tail; c < metered; ++c) {
                const float x = frame[c];
                peaks[c] = std::max(peaks[c], std::fabs(x));
                sums[c] += x * x;
            }
            // The remaining channels, including those above 64, are checked only until one sounds.
            for (std::int64_t c = tail; c < channels && any == 0; ++c) any = frame[c] != 0.0f;
            nonZeroFrames += any != 0;
        }
        for (std::int64_t g = 0; g < groups; ++g) {
            std::memcpy(peaks + g * width, &peak[g], sizeof(Floats));
            std::memcpy(sums + g * width, &sum[g], sizeof(Floats));
        }
        return nonZeroFrames;
    }
};

}  // namespace

void OutputBlockMeasure::measure(const float* interleaved, std::int64_t frameCount, std::int64_t channels) noexcept {
    // Only the first 64 channels are metered, but channels still sets the frame stride.
    meteredChannels = std::clamp<std::int64_t>(channels, 0, 64);
    frames = frameCount > 0 ? frameCount : 0;
    std::fill(peaks.begin(), peaks.end(), 0.0f);
    std::fill(sumSquares.begin(), sumSquares.end(), 0.0f);
    blockPeak = 0.0f;
    blockSum = 0.0f;
    nonZeroFrames = 0;
    // With no channels, the measure stays all zero apart from frames, and the kernel is skipped.
    if (channels <= 0) return;
    nonZeroFrames =
        runLaneKernel<MeasureKernel>(interleaved, frames, channels, meteredChannels, peaks.data(), sumSquares.data());
    // The block totals are folded from the channels in channel order after the kernel.
    for (std::int64_t c = 0; c < meteredChannels; ++c) {
        blockPeak = std::max(blockPeak, peaks[c]);
        blockSum += sumSquares[c];
    }
}

void OutputLevelMeter::merge(const OutputBlockMeasure& block) noexcept {
    std::lock_guard guard(lock_);
    for (std::int64_t c = 0; c < block.meteredChannels; ++c) {
        state_.peak[c] = std::max(state_.peak[c], block.peaks[c]);
        state_.sumSq[c] += block.sumSquares[c];
    }
    // Counts samples, not frames: 512 frames of 8 metered channels add 4096.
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
    // A sum of 128 over 512 frames gives sqrt(0.25) = 0.5. A zero sum skips the sqrt and leaves 0.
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
        // merge on the real-time thread waits only for this State copy; the vectors are built
        // afterwards.
        copy = state_;
    }
    return levelsOf(copy, channels);
}

OutputLevels OutputLevelMeter::levelsAndReset(std::int64_t channels) {
    State copy;
    {
        std::lock_guard guard(lock_);
        copy = state_;
        // Reset happens under the same lock as the copy, so no merged block is lost between
        // reading and clearing.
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
