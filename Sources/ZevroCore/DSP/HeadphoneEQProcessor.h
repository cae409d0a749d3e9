#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Platform/RealTime/UnfairLock.h"
#include "ZevroCore/DSP/HeadphoneEQConfig.h"

namespace zevro {

/// Headphone correction of one stereo pair of an interleaved buffer: a preamp
/// and up to ten biquads, cross-faded so every change is click-free. Control
/// code stages coefficient banks; the render thread adopts a staged bank only
/// once the previous curve has faded out completely.
class HeadphoneEQProcessor final {
public:
    static constexpr int maxBands = 10;
    static constexpr std::int64_t maxChannels = 64;
    static constexpr float minPreampDB = -24.0f;
    static constexpr float maxPreampDB = 12.0f;
    static constexpr float minFrequencyHz = 20.0f;
    static constexpr float maxFrequencyHz = 20000.0f;
    static constexpr float maxBandGainDB = 18.0f;
    static constexpr float minQ = 0.1f;
    static constexpr float maxQ = 10.0f;
    static constexpr double minSampleRate = 8000.0;
    static constexpr double maxSampleRate = 384000.0;
    static constexpr double rampSeconds = 0.005;

    HeadphoneEQProcessor();

    static HeadphoneEQReject validate(const HeadphoneEQConfig& config, double sampleRate) noexcept;
    static std::vector<double> magnitudeResponseDB(const HeadphoneEQConfig& config, double sampleRate,
                                                   const std::vector<double>& frequenciesHz);

    /// Control thread: stages the curve (a refused one as a disabled bank).
    HeadphoneEQReject configure(const HeadphoneEQConfig& config, double sampleRate);
    void disable();
    HeadphoneEQStatus statusSnapshot();

    /// Render thread: equalises the configured pair in place.
    void process(float* interleaved, std::int64_t frames, std::int64_t channels) noexcept;

private:
    struct Bank {
        std::uint8_t enabled = 0;
        std::int32_t left = -1;
        std::int32_t right = -1;
        double preamp = 1.0;
        std::int32_t bands = 0;
        std::int32_t ramp = 240;
        std::array<double, maxBands * 5> coeffs{};
    };

    std::array<Bank, 2> banks_{};
    std::array<double, 2 * maxBands * 2> eqState_{};
    int activeBank_ = 0;
    float mix_ = 0.0f;
    bool swapPending_ = false;
    platform::UnfairLock lock_;
    int pendingBank_ = -1;
    int lastPublishedBank_ = 0;
    HeadphoneEQStatus status_;
    std::uint64_t promotions_ = 0;
    std::uint64_t historyResets_ = 0;
};

}  // namespace zevro
