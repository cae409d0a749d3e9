/*
 * Writes a test signal, either filtered noise or a sine tone, onto one channel of an interleaved
 * buffer. Control code writes the configuration under `lock_`. The audio thread copies it into
 * `live_` only when it gets the lock without waiting, and otherwise keeps its last copy. Gain
 * ramps linearly toward the target level, so starting and stopping fade over about 5 ms.
 */
#include "ZevroCore/DSP/SpeakerCheckGenerator.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

#include "Platform/RealTime/DenormalGuard.h"

namespace zevro {

std::optional<SpeakerCheckGenerator::Kind> SpeakerCheckGenerator::kindFromRawValue(std::int32_t raw) {
    switch (raw) {
        case 0: return Kind::pink;
        case 1: return Kind::tone;
        default: return std::nullopt;
    }
}

void SpeakerCheckGenerator::configure(const Config& config, double sampleRate) {
    std::lock_guard guard(lock_);
    config_ = config;
    // A rate that is not positive keeps the previous one.
    if (sampleRate > 0.0) sampleRate_.store(sampleRate, std::memory_order_relaxed);
}

bool SpeakerCheckGenerator::isActive() {
    std::lock_guard guard(lock_);
    return config_.active;
}

float SpeakerCheckGenerator::nextSample() {
    if (live_.kind == Kind::tone) {
        const auto s = static_cast<float>(std::sin(phase_));
        phase_ += phaseStep_;
        if (phase_ > 2.0 * std::numbers::pi) phase_ -= 2.0 * std::numbers::pi;
        return s;
    }
    // Xorshift step; reading the result as signed and scaling by 2^-31 spreads u over [-1, 1).
    std::uint32_t x = rng_;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    rng_ = x;
    const float u = static_cast<float>(static_cast<std::int32_t>(x)) * 0x1p-31f;
    // Three leaky integrators of the same white value are summed with a direct term and scaled.
    b0_ = 0.99765f * b0_ + 0.0990460f * u;
    b1_ = 0.96300f * b1_ + 0.2965164f * u;
    b2_ = 0.57000f * b2_ + 1.0526913f * u;
    return (0.1848f * u + (b2_ + (b0_ + b1_))) * 0.57f;
}

void SpeakerCheckGenerator::process(float* interleaved, std::int64_t frames, std::int64_t channels) noexcept {
    if (interleaved == nullptr || frames < 1 || channels < 1) return;
    platform::DenormalGuard denormals;
    if (lock_.tryLock()) {
        live_ = config_;
        lock_.unlock();
    }
    // A level that is not a finite dB value plays nothing rather than an unbounded gain.
    const float target = live_.active && std::isfinite(live_.levelDB) ? std::pow(10.0f, live_.levelDB / 20.0f) : 0.0f;
    // Once the generator is inactive and the gain has faded to zero, the buffer is left untouched
    // rather than zeroed.
    if (!live_.active && currentGain_ <= 0.0f) return;

    const double rate = sampleRate_.load(std::memory_order_relaxed);
    // The ramp covers full scale in 5 ms: at 48 kHz the step is 1/240 per frame.
    const auto step = static_cast<float>(1.0 / (0.005 * rate));
    phaseStep_ = 2.0 * std::numbers::pi * static_cast<double>(live_.toneHz) / rate;
    if (!std::isfinite(phaseStep_)) phaseStep_ = 0.0;
    const bool onBlock = live_.channel >= 0 && live_.channel < channels;
    for (std::int64_t f = 0; f < frames; ++f) {
        float* frame = interleaved + f * channels;
        // Every channel of every frame is cleared, so only the chosen channel carries signal; the
        // gain keeps ramping even when that channel is out of range.
        std::fill_n(frame, channels, 0.0f);
        currentGain_ = currentGain_ < target ? std::min(currentGain_ + step, target)
                                             : std::max(currentGain_ - step, target);
        if (onBlock && currentGain_ > 0.0f) frame[live_.channel] = nextSample() * currentGain_;
    }
}

}  // namespace zevro
