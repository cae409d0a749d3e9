#pragma once

#include <cstdint>
#include <span>

namespace zevro::interleaved {

/// True when a block of `frames` × `channels` interleaved samples is one
/// an audio entry point may touch.
inline bool acceptableBlock(std::int64_t frames, std::int64_t channels) noexcept {
    constexpr std::int64_t kLimit = (std::int64_t{1} << 61) - 1;
    return frames > 0 && channels > 0 && frames <= kLimit / channels;
}

inline std::uint64_t channelBit(std::int64_t channel) noexcept {
    return channel >= 0 && channel < 64 ? std::uint64_t{1} << channel : 0;
}

/// Bits of every channel below `channels` (all 64 for 64 or more).
inline std::uint64_t lowBits(std::int64_t channels) noexcept {
    if (channels <= 0) return 0;
    return channels >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << channels) - 1;
}

inline void zeroChannel(float* samples, std::int64_t frames, std::int64_t channels, std::int64_t channel) noexcept {
    for (std::int64_t f = 0; f < frames; ++f) samples[f * channels + channel] = 0.0f;
}

/// Zeroes the listed channels that lie inside the buffer; returns their bits
/// (channels 64 and above are zeroed but not reported).
inline std::uint64_t silenceChannels(float* samples, std::int64_t frames, std::int64_t channels,
                                     std::span<const std::int64_t> list) noexcept {
    std::uint64_t mask = 0;
    for (const std::int64_t c : list) {
        if (c < 0 || c >= channels) continue;
        zeroChannel(samples, frames, channels, c);
        mask |= channelBit(c);
    }
    return mask;
}

/// Zeroes the channels of `mask` that lie inside the buffer; returns them.
inline std::uint64_t silenceMask(float* samples, std::int64_t frames, std::int64_t channels,
                                 std::uint64_t mask) noexcept {
    const std::uint64_t inside = mask & lowBits(channels);
    for (std::int64_t c = 0; c < 64 && c < channels; ++c) {
        if ((inside >> c) & 1) zeroChannel(samples, frames, channels, c);
    }
    return inside;
}

}  // namespace zevro::interleaved
