#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Platform/RealTime/UnfairLock.h"

namespace zevro {

/// Peak and RMS levels of what an output device received, linear.
struct OutputLevels {
    std::vector<float> perChannelPeak;
    std::vector<float> perChannelRMS;
    float masterPeak = 0.0f;
    float masterRMS = 0.0f;
    bool operator==(const OutputLevels&) const = default;
};

/// One pulled block measured on channels 0 to 63: per-channel peaks and
/// sums of squares, the block's peak and sum, and its frames holding sound.
struct OutputBlockMeasure {
    std::array<float, 64> peaks{};
    std::array<float, 64> sumSquares{};
    std::int64_t meteredChannels = 0;
    std::int64_t frames = 0;
    float blockPeak = 0.0f;
    float blockSum = 0.0f;
    /// Frames in which some sample (of any channel) is not 0.
    std::int64_t nonZeroFrames = 0;

    /// Real-time: no allocation, no lock.
    void measure(const float* interleaved, std::int64_t frameCount, std::int64_t channels) noexcept;
};

/// The levels accumulated over the pulls of a render engine since the last
/// reset. Only channels 0 to 63 are metered.
class OutputLevelMeter final {
public:
    static constexpr std::int64_t kChannels = 64;

    OutputLevelMeter() = default;
    OutputLevelMeter(const OutputLevelMeter&) = delete;
    OutputLevelMeter& operator=(const OutputLevelMeter&) = delete;

    /// Real-time: merges one measured block under the meter's short lock.
    void merge(const OutputBlockMeasure& block) noexcept;
    /// Levels of min(`channels`, 64) channels (none for 0 or less).
    OutputLevels levels(std::int64_t channels);
    OutputLevels levelsAndReset(std::int64_t channels);
    void reset();
    std::uint64_t sampleCount();

private:
    struct State {
        std::array<float, kChannels> peak{};
        std::array<float, kChannels> sumSq{};
        std::uint64_t sampleCount = 0;
        float masterPeak = 0.0f;
        float masterSumSq = 0.0f;
    };
    /// Result arrays are made after the lock is released.
    static OutputLevels levelsOf(const State& state, std::int64_t channels);


    platform::UnfairLock lock_;
    State state_;
};

}  // namespace zevro
