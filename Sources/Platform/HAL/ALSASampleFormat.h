#pragma once

#include <cstddef>
#include <cstdint>

namespace zevro::platform::hal {

/// The little-endian sample formats the ALSA backend transfers, in the order
/// it prefers them; everything else in the program is 32-bit float.
enum class ALSASampleFormat {
    float32,
    int32,
    /// 24 significant bits in the low three bytes of a 32-bit word.
    int24in32,
    /// 24 bits packed in three bytes.
    int24packed,
    int16,
};

inline constexpr ALSASampleFormat kALSASampleFormats[] = {ALSASampleFormat::float32, ALSASampleFormat::int32,
                                                         ALSASampleFormat::int24in32, ALSASampleFormat::int24packed,
                                                         ALSASampleFormat::int16};

std::size_t bytesPerSample(ALSASampleFormat format) noexcept;

/// Real-time safe conversions of `samples` samples.
void samplesToFloat(ALSASampleFormat format, const std::uint8_t* raw, float* out, std::size_t samples) noexcept;
/// Values beyond ±1 (and NaN, as 0) are clipped to the format's range, so a
/// loud or broken signal never wraps around.
void samplesFromFloat(ALSASampleFormat format, const float* in, std::uint8_t* raw, std::size_t samples) noexcept;

}  // namespace zevro::platform::hal
