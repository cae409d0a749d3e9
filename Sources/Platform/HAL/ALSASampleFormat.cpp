/*
 * Converts between 32-bit float samples and the raw sample formats transferred with ALSA, one
 * format at a time over a flat run of samples. Integer formats map full scale to ±1 through a
 * power of two, so conversion out scales, rounds and clips, and conversion in sign-extends 24-bit
 * words first. Samples are read and written through memcpy or byte by byte, so raw buffers need no
 * particular alignment.
 */
#include "Platform/HAL/ALSASampleFormat.h"

#include <cmath>
#include <cstring>

namespace zevro::platform::hal {
namespace {

/// Scales to a signed integer of `bits` bits, rounding to nearest and
/// clipping at both ends.
std::int64_t toInteger(float value, int bits) noexcept {
    // Full scale is 2^(bits-1): for 16 bits 32768, so 0.5 becomes 16384 and 1.0 scales to 32768,
    // which clips to 32767, while -1.0 stays -32768.
    const double scale = static_cast<double>(std::int64_t{1} << (bits - 1));
    if (!(value == value)) return 0;  // NaN
    // nearbyint rounds in the current rounding mode, which by default sends halves to the even
    // neighbour.
    const double scaled = std::nearbyint(static_cast<double>(value) * scale);
    if (scaled >= scale - 1) return static_cast<std::int64_t>(scale - 1);
    if (scaled <= -scale) return static_cast<std::int64_t>(-scale);
    return static_cast<std::int64_t>(scaled);
}

float fromInteger(std::int64_t value, int bits) noexcept {
    // Divides by the same full scale without clipping: for 16 bits -32768 gives -1.0 and 32767
    // just under 1.0.
    return static_cast<float>(static_cast<double>(value) / static_cast<double>(std::int64_t{1} << (bits - 1)));
}

std::int32_t signExtend24(std::uint32_t word) noexcept {
    // Only the low three bytes count, whatever the top byte holds; bit 23 set means negative, so
    // 0x800000 gives -8388608 and 0xFFFFFF gives -1.
    word &= 0xFFFFFFu;
    return (word & 0x800000u) ? static_cast<std::int32_t>(word | 0xFF000000u) : static_cast<std::int32_t>(word);
}

}  // namespace

std::size_t bytesPerSample(ALSASampleFormat format) noexcept {
    switch (format) {
        case ALSASampleFormat::int16:
            return 2;
        case ALSASampleFormat::int24packed:
            return 3;
        case ALSASampleFormat::float32:
        case ALSASampleFormat::int32:
        case ALSASampleFormat::int24in32:
            break;
    }
    // The three 32-bit word formats fall through to four bytes.
    return 4;
}

void samplesToFloat(ALSASampleFormat format, const std::uint8_t* raw, float* out, std::size_t samples) noexcept {
    switch (format) {
        case ALSASampleFormat::float32:
            std::memcpy(out, raw, samples * sizeof(float));
            return;
        case ALSASampleFormat::int32:
            for (std::size_t i = 0; i < samples; ++i) {
                std::int32_t value = 0;
                std::memcpy(&value, raw + i * 4, 4);
                out[i] = fromInteger(value, 32);
            }
            return;
        case ALSASampleFormat::int24in32:
            for (std::size_t i = 0; i < samples; ++i) {
                std::uint32_t word = 0;
                std::memcpy(&word, raw + i * 4, 4);
                out[i] = fromInteger(signExtend24(word), 24);
            }
            return;
        case ALSASampleFormat::int24packed:
            for (std::size_t i = 0; i < samples; ++i) {
                const std::uint8_t* s = raw + i * 3;
                // Packed samples are assembled least significant byte first, three bytes apart.
                const std::uint32_t word = s[0] | (std::uint32_t{s[1]} << 8) | (std::uint32_t{s[2]} << 16);
                out[i] = fromInteger(signExtend24(word), 24);
            }
            return;
        case ALSASampleFormat::int16:
            for (std::size_t i = 0; i < samples; ++i) {
                std::int16_t value = 0;
                std::memcpy(&value, raw + i * 2, 2);
                out[i] = fromInteger(value, 16);
            }
            return;
    }
}

void samplesFromFloat(ALSASampleFormat format, const float* in, std::uint8_t* raw, std::size_t samples) noexcept {
    switch (format) {
        case ALSASampleFormat::float32:
            std::memcpy(raw, in, samples * sizeof(float));
            return;
        case ALSASampleFormat::int32:
            for (std::size_t i = 0; i < samples; ++i) {
                const auto value = static_cast<std::int32_t>(toInteger(in[i], 32));
                std::memcpy(raw + i * 4, &value, 4);
            }
            return;
        case ALSASampleFormat::int24in32:
            for (std::size_t i = 0; i < samples; ++i) {
                // The 24-bit value is written sign-extended through the whole 32-bit word.
                const auto value = static_cast<std::int32_t>(toInteger(in[i], 24));
                std::memcpy(raw + i * 4, &value, 4);
            }
            return;
        case ALSASampleFormat::int24packed:
            for (std::size_t i = 0; i < samples; ++i) {
                // The low three bytes of the two's complement value go out least significant
                // first; -1 writes FF FF FF.
                const auto value = static_cast<std::uint32_t>(static_cast<std::int32_t>(toInteger(in[i], 24)));
                raw[i * 3] = static_cast<std::uint8_t>(value);
                raw[i * 3 + 1] = static_cast<std::uint8_t>(value >> 8);
                raw[i * 3 + 2] = static_cast<std::uint8_t>(value >> 16);
            }
            return;
        case ALSASampleFormat::int16:
            for (std::size_t i = 0; i < samples; ++i) {
                const auto value = static_cast<std::int16_t>(toInteger(in[i], 16));
                std::memcpy(raw + i * 2, &value, 2);
            }
            return;
    }
}

}  // namespace zevro::platform::hal
