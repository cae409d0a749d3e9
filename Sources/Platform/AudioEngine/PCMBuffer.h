#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/AudioEngine/AudioFormat.h"

namespace zevro::platform {

/// Samples in a format with a fixed capacity, zeroed at creation: planar
/// (one plane per channel, stride 1) or interleaved (one plane, stride =
/// channels).
class PCMBuffer {
public:
    /// None for an empty format or a capacity of 0.
    static std::shared_ptr<PCMBuffer> create(const AudioFormat& format, std::uint32_t frameCapacity);

    PCMBuffer(const PCMBuffer&) = delete;
    PCMBuffer& operator=(const PCMBuffer&) = delete;

    const AudioFormat& format() const noexcept { return format_; }
    std::uint32_t frameCapacity() const noexcept { return capacity_; }
    std::uint32_t frameLength() const noexcept { return length_; }
    /// False (and no change) beyond the capacity.
    bool setFrameLength(std::uint32_t frames) noexcept;
    std::uint32_t stride() const noexcept { return format_.isInterleaved() ? format_.channelCount() : 1; }

    /// The planes of a 32-bit float buffer; null for integer formats.
    float* const* floatChannelData() noexcept { return floatPlanes_.empty() ? nullptr : floatPlanes_.data(); }
    const float* const* floatChannelData() const noexcept {
        return floatPlanes_.empty() ? nullptr : floatPlanes_.data();
    }
    /// The planes of a 16-bit integer buffer; null for float formats.
    std::int16_t* const* int16ChannelData() noexcept { return intPlanes_.empty() ? nullptr : intPlanes_.data(); }

    /// Sample `frame` of `channel` of a float buffer, whatever its layout.
    float sample(std::uint32_t channel, std::uint32_t frame) const noexcept {
        return format_.isInterleaved() ? floatPlanes_[0][static_cast<std::size_t>(frame) * format_.channelCount() + channel]
                                       : floatPlanes_[channel][frame];
    }

private:
    friend class PCMBufferPool;
    PCMBuffer(const AudioFormat& format, std::uint32_t frameCapacity);

    AudioFormat format_;
    std::uint32_t capacity_;
    std::uint32_t length_ = 0;
    std::vector<float> floats_;
    std::vector<std::int16_t> ints_;
    std::vector<float*> floatPlanes_;
    std::vector<std::int16_t*> intPlanes_;
    std::atomic<bool> pooledInUse_{false};
};

}  // namespace zevro::platform
