#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "AudioShims/MaskWord.h"
#include "Platform/RealTime/UnfairLock.h"
#include "ZevroCore/DSP/BMConfig.h"
#include "ZevroCore/DSP/BiquadFilter.h"
#include "ZevroCore/DSP/DelayHistory.h"

namespace zevro {

/// The crossover sections of bass management share the common biquad record.
using BMBiquadCoefficients = BiquadCoefficients;

/// Real-time bass management of one output: high-passes the main speakers,
/// sums their low band and the LFE into up to four Sub feeds, and delays both.
/// While a configuration is being written, or after one was refused, the
/// channels the stage owns are silenced rather than played unmanaged.
class BassManagementProcessor final {
public:
    static constexpr int maxSections = 4;
    static constexpr int subSlots = 4;
    static constexpr std::int64_t scratchMaxFrames = 4096;
    static constexpr std::int64_t delayCapacityLimit = 38400;
    /// Frames filtered at a time when entries run side by side.
    static constexpr std::int64_t laneChunkFrames = 256;

    struct Validation {
        bool invalidSampleRate = false;
        bool invalidConfiguration = false;
        std::vector<std::int64_t> rejectedChannels;
        bool operator==(const Validation&) const = default;
    };

    /// Section Q values of a slope code (Q 0 is a first-order section).
    struct SlopeSections {
        int count = 0;
        std::array<float, maxSections> q{};
        bool operator==(const SlopeSections&) const = default;
    };

    BassManagementProcessor(std::int64_t maxChannels, std::int64_t maxDelaySamples);
    ~BassManagementProcessor();
    BassManagementProcessor(const BassManagementProcessor&) = delete;
    BassManagementProcessor& operator=(const BassManagementProcessor&) = delete;

    /// Control side: designs and stages a bank.
    void configure(const BMConfig& configuration, double sampleRate);

    /// Audio side: processes in place; returns the channels it silenced.
    std::uint64_t processOutcome(float* interleaved, std::int64_t frames, std::int64_t channels) noexcept;
    void process(float* interleaved, std::int64_t frames, std::int64_t channels) noexcept {
        (void)processOutcome(interleaved, frames, channels);
    }

    bool isEnabled();
    Validation validationSnapshot();
    std::int64_t maxChannels() const noexcept { return maxChannels_; }
    std::int64_t maxDelaySamples() const noexcept { return maxDelaySamples_; }
    std::uint64_t ownedChannels() const noexcept { return ownedMask_.load(); }

    /// The listed slope code a code acts as (7 acts as 12, 160 as 148).
    static std::uint8_t canonicalSlopeCode(std::uint8_t code) noexcept;
    static SlopeSections sections(std::uint8_t code) noexcept;
    /// Whether a configuration passes the validity test for `maxChannels`.
    static bool isValidConfiguration(const BMConfig& configuration, std::int64_t maxChannels) noexcept;

private:
    struct Bank;
    void resetStates(const Bank& previous, const Bank& next) noexcept;
    static void arrangeLanes(Bank& bank) noexcept;
    /// Where entry `entry` keeps state slot `slot` (2 per section): entries
    /// side by side, so a group's sections load as whole vectors.
    static std::size_t stateIndex(int entry, int slot) noexcept;
    void processChunk(const Bank& bank, float* interleaved, std::int64_t frames, std::int64_t channels) noexcept;
    void processLanes(const Bank& bank, int group, float* interleaved, std::int64_t frames,
                      std::int64_t channels) noexcept;
    void processEntry(const Bank& bank, int entry, float* interleaved, std::int64_t frames, std::int64_t channels,
                      std::int64_t first) noexcept;
    /// Sub sums, delay and write-back of an entry whose bands are in the scratch.
    void finishEntry(const Bank& bank, int entry, float* interleaved, std::int64_t frames, std::int64_t channels,
                     std::int64_t first) noexcept;

    const std::int64_t maxChannels_;
    const std::int64_t maxDelaySamples_;
    std::vector<float> channelDelayBuffer_;
    std::vector<DelayHistory> channelDelayHistory_;
    std::vector<float> subDelayBuffer_;
    std::array<DelayHistory, subSlots> subDelayHistory_{};
    std::vector<float> subAccumScratch_;
    /// One entry's low and high band over a chunk.
    std::vector<float> lowScratch_;
    std::vector<float> highScratch_;
    std::vector<double> hpStates_;
    std::vector<double> lpStates_;
    std::vector<double> chunkStartStates_;
    std::vector<double> laneInput_;
    std::vector<double> laneLow_;
    std::vector<double> laneHigh_;
    std::unique_ptr<Bank[]> banks_;
    std::optional<BMConfig> lastConfiguration_;
    double lastRate_ = 0.0;
    bool invalidRate_ = false;
    bool invalidConfiguration_ = false;
    MaskWord ownedMask_;
    platform::UnfairLock lock_;
    int activeBank_ = 0;
    int pendingBank_ = 1;
    bool hasPending_ = false;
    bool pendingReset_ = false;
};

}  // namespace zevro
