#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AudioShims/MaskWord.h"
#include "Platform/RealTime/UnfairLock.h"
#include "ZevroCore/DSP/CalConfig.h"
#include "ZevroCore/DSP/ChannelLanes.h"
#include "ZevroCore/DSP/DelayHistory.h"

namespace zevro {

/// Per-speaker correction of the main output: up to ten equaliser bands, a
/// delay, a level trim and polarity per channel. Control code stages a bank;
/// the render pull adopts it without waiting and processes in place. A channel
/// whose correction was refused is silenced, never played uncorrected.
class OutputCalibrationProcessor final {
public:
    static constexpr std::int64_t maxChannels = 64;
    static constexpr int maxBands = 10;
    static constexpr double maxDelayMs = 100.0;
    static constexpr double minimumSampleRate = 8000.0;
    static constexpr double maximumSampleRate = 384000.0;

    struct Snapshot {
        bool enabled = false;
        std::int64_t activeChannels = 0;
        double sampleRate = 0.0;
        std::uint64_t promotions = 0;
        bool operator==(const Snapshot&) const = default;
    };

    struct ValidationSnapshot {
        bool invalidSampleRate = false;
        std::vector<std::int64_t> rejectedChannels;
        bool operator==(const ValidationSnapshot&) const = default;
    };

    OutputCalibrationProcessor();
    ~OutputCalibrationProcessor();
    OutputCalibrationProcessor(const OutputCalibrationProcessor&) = delete;
    OutputCalibrationProcessor& operator=(const OutputCalibrationProcessor&) = delete;

    /// Control thread: validates and stages `config` designed at `sampleRate`
    /// (0 means 48 kHz).
    void configure(const CalConfig& config, double sampleRate);

    /// Render thread: processes interleaved samples in place.
    void process(float* interleaved, std::int64_t frames, std::int64_t channels) noexcept;

    /// Control thread: clears the named channels' histories at the next pull
    /// that gets the lock.
    void requestSourceHistoryReset(std::uint64_t channels);
    std::uint64_t pendingSourceResetChannels() const noexcept { return sourceResetMask_.load(); }

    Snapshot snapshot();
    ValidationSnapshot validationSnapshot();
    double configuredSampleRate();
    std::uint64_t promotions();

    static bool supports(double sampleRate) noexcept;
    static bool isValid(const CalChannel& channel, double sampleRate) noexcept;
    /// [b0, b1, b2, a1, a2] of one band; pass-through when it has no
    /// coefficients of its own (including a refused band). Designed and run
    /// in double: single precision puts narrow low bands decibels off at
    /// high rates.
    static std::array<double, 5> biquad(int type, float frequencyHz, float gainDB, float q, double sampleRate) noexcept;

    std::int64_t maxDelaySamples() const noexcept { return maxDelaySamples_; }

private:
    friend struct OutputCalibrationProcessorTestAccess;
    struct Bank;
    struct LaneGroup;
    static constexpr int laneGroups = static_cast<int>(maxChannels) / kChannelLanes;
    /// Frames the equaliser runs before the delay, gain and checks follow.
    static constexpr std::int64_t chunkFrames = 128;
    /// The band's coefficients, or none when the band is refused.
    static std::optional<std::array<double, 5>> design(int type, float frequencyHz, float gainDB, float q,
                                                      double sampleRate) noexcept;
    void resetHistory(std::int64_t channel) noexcept;
    double& stateOf(std::int64_t channel, int band, int which) noexcept;
    void processGroup(const Bank& bank, int group, float* interleaved, std::int64_t frames,
                      std::int64_t channels) noexcept;
    void rerunLane(const Bank& bank, int group, int lane, const float* interleaved, std::int64_t frames,
                   std::size_t stride) noexcept;
    void adoptLocked() noexcept;

    const int maxDelaySamples_ = 38401;
    std::unique_ptr<Bank[]> banks_;
    std::array<std::optional<std::string>, maxChannels> publishedOwners_{};
    std::array<bool, maxChannels> publishedActive_{};
    std::array<bool, maxChannels> publishedRejected_{};
    /// Equaliser state by lane group, band, s1/s2 and lane.
    std::vector<double> eqState_;
    /// The state of the group in work as it was before the chunk.
    std::vector<double> chunkStartState_;
    /// The group's 64-bit samples between bands, frame by frame, lane by lane.
    std::vector<double> laneWork_;
    /// Equaliser output of the group in work, frame by frame, lane by lane.
    std::vector<float> laneOut_;
    std::vector<float> delayLine_;  // 64 × maxDelaySamples
    std::array<DelayHistory, maxChannels> delayHistory_{};
    MaskWord sourceResetMask_;
    int activeBank_ = 0;
    int pendingBank_ = -1;
    platform::UnfairLock lock_;
    double configuredRate_ = 0.0;
    std::uint64_t promotionCount_ = 0;
};

}  // namespace zevro
