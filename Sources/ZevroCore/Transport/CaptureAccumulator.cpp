/*
 * Gathers running capture statistics and feeds a loudness meter. record measures each block's
 * per-channel peaks and sums of squares without the lock. It then folds them into the
 * never-cleared totals and the per-channel peak window under lock_, and passes the block to the
 * meter outside the lock. snapshot turns the totals into an RMS, and channelPeaksAndReset hands
 * out and clears the window.
 */
#include "ZevroCore/Transport/CaptureAccumulator.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "ZevroCore/DSP/LoudnessMeter.h"

namespace zevro {

CaptureAccumulator::CaptureAccumulator() : loudness_(std::make_unique<LoudnessMeter>(kWindowChannels)) {}

CaptureAccumulator::~CaptureAccumulator() = default;

void CaptureAccumulator::record(const float* const* planar, std::int64_t channels, std::int64_t frames) noexcept {
    if (planar == nullptr || channels <= 0 || frames <= 0) return;
    std::array<float, kWindowChannels> peaks{};
    float blockPeak = 0.0f;
    double blockSum = 0.0;
    for (std::int64_t c = 0; c < channels; ++c) {
        const float* samples = planar[c];
        float peak = 0.0f;
        float sum = 0.0f;
        // A null channel reads as silence, but its frames still count in sampleCount_, which
        // lowers the RMS.
        if (samples != nullptr) {
            for (std::int64_t i = 0; i < frames; ++i) {
                peak = std::max(peak, std::fabs(samples[i]));
                sum += samples[i] * samples[i];
            }
        }
        // Channels from 64 on reach the block peak and the totals but not the window.
        if (c < kWindowChannels) peaks[static_cast<std::size_t>(c)] = peak;
        blockPeak = std::max(blockPeak, peak);
        blockSum += sum;
    }
    {
        std::lock_guard guard(lock_);
        ++callbacks_;
        frames_ += static_cast<std::uint64_t>(frames);
        // Example: 2 channels, 4 frames and a squared sum of 2.0 give sampleCount_ 8 and an RMS of
        // sqrt(0.25) = 0.5.
        sampleCount_ += static_cast<std::uint64_t>(frames * channels);
        sumSquares_ += blockSum;
        peak_ = std::max(peak_, blockPeak);
        if (blockPeak > 0.0f) ++nonZero_;
        const std::int64_t windowed = std::min(channels, kWindowChannels);
        for (std::int64_t c = 0; c < windowed; ++c) {
            auto& slot = window_[static_cast<std::size_t>(c)];
            slot = std::max(slot, peaks[static_cast<std::size_t>(c)]);
        }
    }
    loudness_->process(planar, frames, channels);
}

CaptureAccumulator::Snapshot CaptureAccumulator::snapshot() const noexcept {
    std::lock_guard guard(lock_);
    const double rms = sampleCount_ > 0 ? std::sqrt(sumSquares_ / static_cast<double>(sampleCount_)) : 0.0;
    return {callbacks_, frames_, nonZero_, peak_, rms};
}

void CaptureAccumulator::channelPeaksAndReset(float* into, std::int64_t count) noexcept {
    if (count <= 0 || into == nullptr) return;
    // The tail past 64 is zeroed before locking, so the lock covers only the copy. For count 10
    // only ten peaks are copied, yet all 64 slots are cleared.
    const std::int64_t copied = std::min(count, kWindowChannels);
    std::fill(into + copied, into + count, 0.0f);
    std::lock_guard guard(lock_);
    std::copy_n(window_.begin(), copied, into);
    window_.fill(0.0f);
}

}  // namespace zevro
