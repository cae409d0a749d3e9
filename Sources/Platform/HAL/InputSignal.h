#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace zevro::platform::hal {

/// What a simulated device captures on one input channel, as a function of
/// the device frame index.
struct InputSignal {
    enum class Kind { silence, dc, sine, impulse, counter };

    Kind kind = Kind::silence;
    float level = 0.0f;       // DC value, sine amplitude or impulse height
    double frequency = 0.0;   // sine, Hz
    std::int64_t frame = 0;   // impulse position
    /// Device frames whose sample is replaced (NaN and infinities included).
    std::vector<std::pair<std::int64_t, float>> replacements;

    static InputSignal silence() { return {}; }
    static InputSignal dc(float value) { return {Kind::dc, value, 0.0, 0, {}}; }
    static InputSignal sine(double frequency, float amplitude) { return {Kind::sine, amplitude, frequency, 0, {}}; }
    static InputSignal impulse(std::int64_t frame, float height) { return {Kind::impulse, height, 0.0, frame, {}}; }
    static InputSignal counter() { return {Kind::counter, 0.0f, 0.0, 0, {}}; }
    /// This signal with the sample at `frame` replaced by `value`.
    InputSignal replacing(std::int64_t atFrame, float value) const;

    float sample(std::uint32_t channel, std::int64_t atFrame, double sampleRate) const noexcept;

    /// The counter ramp: channel and frame (modulo 65,536) in one value below
    /// 1 that a 32-bit float holds exactly, so tests can tell where any
    /// captured sample came from.
    static float counterValue(std::uint32_t channel, std::int64_t atFrame) noexcept;
    /// (channel, frame modulo 65,536) of a counter value.
    static std::pair<std::uint32_t, std::int64_t> decodeCounter(float value) noexcept;
};

}  // namespace zevro::platform::hal
