#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "Platform/RealTime/UnfairLock.h"

namespace zevro {

/// Plays pink noise or a sine on one output channel in place of the
/// programme, so each loudspeaker can be identified and level-checked.
/// Switching on and off ramps the level; moving channels does not.
class SpeakerCheckGenerator final {
public:
    enum class Kind : std::int32_t { pink = 0, tone = 1 };

    /// The kind with this raw value; none for any other value.
    static std::optional<Kind> kindFromRawValue(std::int32_t raw);

    struct Config {
        bool active = false;
        std::int64_t channel = 0;
        Kind kind = Kind::pink;
        /// RMS level for pink noise, peak level for the tone.
        float levelDB = -20.0f;
        float toneHz = 1000.0f;

        bool operator==(const Config&) const = default;
    };

    SpeakerCheckGenerator() = default;
    SpeakerCheckGenerator(const SpeakerCheckGenerator&) = delete;
    SpeakerCheckGenerator& operator=(const SpeakerCheckGenerator&) = delete;

    /// Control thread. A rate above zero becomes the generator's rate.
    void configure(const Config& config, double sampleRate);
    bool isActive();

    /// Render thread: tries the lock once; works in place on interleaved samples.
    void process(float* interleaved, std::int64_t frames, std::int64_t channels) noexcept;

private:
    float nextSample();

    platform::UnfairLock lock_;
    Config config_;
    Config live_;
    std::atomic<double> sampleRate_{48'000.0};
    float b0_ = 0.0f;
    float b1_ = 0.0f;
    float b2_ = 0.0f;
    std::uint32_t rng_ = 0x9E3779B9u;
    double phase_ = 0.0;
    float currentGain_ = 0.0f;
    double phaseStep_ = 0.0;
};

}  // namespace zevro
