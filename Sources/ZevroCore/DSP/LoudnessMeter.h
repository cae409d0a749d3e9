#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "Platform/RealTime/UnfairLock.h"
#include "ZevroCore/DSP/ChannelLanes.h"
#include "ZevroCore/DSP/LoudnessFilters.h"
#include "ZevroCore/DSP/LoudnessSnapshot.h"

namespace zevro {

/// Programme loudness on the BS.1770 model: K-weighted 100 ms block powers,
/// momentary (4 blocks), short-term (30 blocks), integrated loudness gated
/// on 400 ms blocks stepped by 100 ms,
/// loudness range, sample peak and 4× true peak, maxima, one hour of history.
///
/// Control code selects channels and reads snapshots; one audio thread feeds
/// it. Channel and rate changes and resets clear the histories at once under
/// the lock; the audio-owned filter state is staged and adopted by the feeding
/// thread at its next call, and a block begun before the change is dropped.
class LoudnessMeter final {
public:
    /// One measured channel and its weight.
    struct ChannelWeight {
        std::int64_t channel = 0;
        float weight = 1.0f;

        bool operator==(const ChannelWeight&) const = default;
    };

    static constexpr std::int64_t ringCapacity = 36'000;

    explicit LoudnessMeter(std::int64_t maxChannels);
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    std::int64_t maxChannels() const { return maxChannels_; }

    bool enabled();
    void setEnabled(bool enabled);

    /// Keeps, in order, the first occurrence of each channel in
    /// 0…maxChannels − 1 (at most maxChannels pairs), applies the rate
    /// (48 kHz when not above zero) and resets the measurement.
    void setChannels(std::span<const ChannelWeight> channels, double sampleRate);

    /// Clears histories, counters, peaks and maxima; channels and rate stay.
    void reset();

    /// Audio thread: one pointer per channel.
    void process(const float* const* planar, std::int64_t frames, std::int64_t channels) noexcept;
    /// Audio thread: sample (frame f, channel c) at f × channels + c.
    void processInterleaved(const float* interleaved, std::int64_t frames, std::int64_t channels) noexcept;

    /// Control thread. The gating, sort and logarithms run outside the lock.
    LoudnessSnapshot snapshot();

    static std::pair<BiquadCoefficients, BiquadCoefficients> kWeightingCoefficients(double sampleRate);
    BiquadCoefficients stage1Coeffs();
    BiquadCoefficients stage2Coeffs();

private:
    struct Source {
        const float* samples = nullptr;
        std::int64_t stride = 0;
    };

    /// What control code stages for the feeding thread.
    struct Setup {
        std::vector<std::int64_t> channels;
        std::vector<float> weights;
        std::int64_t count = 0;
        double sampleRate = 48'000.0;
        std::int64_t blockLen = 4'800;
        LoudnessFilters::KWeighting filters;
    };

    template <typename SourceOf>
    void feed(std::int64_t frames, std::int64_t channels, SourceOf sourceOf);
    void adoptLocked();
    void measureSegment(std::int64_t offset, std::int64_t frames, float& samplePeak, float& truePeak);
    /// K-weights N channels and raises the sample and true peaks over
    /// `frames` samples of their rows, whose history precedes each chunk.
    /// Run through `GroupPass`, which compiles it for the registers in use.
    template <int N>
    [[gnu::always_inline]] void measureGroup(const std::int64_t* slots, std::int64_t frames, float& samplePeak,
                                             float& truePeak);
    template <int N>
    struct GroupPass;
    float closeBlock();
    void pushBlockLocked(float power);
    void resetHistoryLocked();
    void applyRateLocked(double sampleRate);

    const std::int64_t maxChannels_;

    // Guarded by lock_.
    platform::UnfairLock lock_;
    bool enabled_ = true;
    std::uint64_t generation_ = 1;
    Setup staged_;
    std::vector<float> blockPowerHistory_;
    std::vector<float> shortTermHistory_;
    std::int64_t blockPowerCount_ = 0;
    std::int64_t blockPowerHead_ = 0;
    std::int64_t shortTermCount_ = 0;
    std::int64_t shortTermHead_ = 0;
    std::int64_t totalBlocksAccumulated_ = 0;
    float currentSamplePeak_ = 0.0f;
    float currentTruePeak_ = 0.0f;
    float currentMomentaryMax_ = LoudnessSnapshot::none;
    float currentShortTermMax_ = LoudnessSnapshot::none;

    // Owned by the feeding thread.
    std::uint64_t adoptedGeneration_ = 0;
    Setup live_;
    std::int64_t currentBlockSamples_ = 0;
    std::vector<double> s1_1_, s1_2_, s2_1_, s2_2_;
    std::vector<double> currentBlockSumSq_;
    std::vector<Source> sources_;
    std::vector<std::int64_t> inside_;
    std::int64_t insideCount_ = 0;
    /// Per slot: the 11 previous samples followed by the chunk being measured.
    std::vector<float> rows_;
    LoudnessFilters::TruePeakTaps firCoeffs_;

    // Work copies of `snapshot`, one reader at a time.
    std::mutex snapshotMutex_;
    std::vector<float> snapshotBlockPower_;
    std::vector<float> snapshotShortTerm_;
    std::vector<float> snapshotLRAWorkspace_;
    std::vector<double> snapshotGatingBlocks_;
};

}  // namespace zevro
