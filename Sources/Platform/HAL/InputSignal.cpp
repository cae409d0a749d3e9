/*
 * Computes what a simulated input channel captures at a given device frame. sample first looks for
 * a replacement recorded at that exact frame, and the earliest one added wins. Otherwise it
 * evaluates the signal's kind. The counter kind packs channel and frame into one float, which
 * decodeCounter turns back into the pair.
 */
#include "Platform/HAL/InputSignal.h"

#include <cmath>
#include <numbers>

namespace zevro::platform::hal {
namespace {

constexpr double kCounterScale = 4194304.0;  // 2^22
constexpr std::int64_t kCounterFrames = 65536;

}  // namespace

InputSignal InputSignal::replacing(std::int64_t atFrame, float value) const {
    InputSignal copy = *this;
    copy.replacements.emplace_back(atFrame, value);
    return copy;
}

float InputSignal::sample(std::uint32_t channel, std::int64_t atFrame, double sampleRate) const noexcept {
    for (const auto& [position, value] : replacements) {
        if (position == atFrame) return value;
    }
    switch (kind) {
        case Kind::silence:
            return 0.0f;
        case Kind::dc:
            return level;
        case Kind::sine: {
            // A rate of zero or below falls back to 48000 so the phase never divides by zero.
            const double rate = sampleRate > 0 ? sampleRate : 48000.0;
            const double phase = 2.0 * std::numbers::pi * frequency * static_cast<double>(atFrame) / rate;
            return static_cast<float>(static_cast<double>(level) * std::sin(phase));
        }
        case Kind::impulse:
            return atFrame == frame ? level : 0.0f;
        case Kind::counter:
            return counterValue(channel, atFrame);
    }
    return 0.0f;
}

float InputSignal::counterValue(std::uint32_t channel, std::int64_t atFrame) noexcept {
    // Negative frames wrap as well: frame -1 becomes 65535, frame 70000 becomes 4464.
    const std::int64_t wrapped = ((atFrame % kCounterFrames) + kCounterFrames) % kCounterFrames;
    // Channel 2 at frame 70000 gives 2 * 65536 + 4464 = 135536, then 135536 / 2^22, about 0.0323;
    // with channels taken modulo 64 the largest code is 4194303, so the value stays below 1.
    const std::int64_t code = static_cast<std::int64_t>(channel % 64) * kCounterFrames + wrapped;
    return static_cast<float>(static_cast<double>(code) / kCounterScale);
}

std::pair<std::uint32_t, std::int64_t> InputSignal::decodeCounter(float value) noexcept {
    const auto code = static_cast<std::int64_t>(std::llround(static_cast<double>(value) * kCounterScale));
    return {static_cast<std::uint32_t>(code / kCounterFrames), code % kCounterFrames};
}

}  // namespace zevro::platform::hal
