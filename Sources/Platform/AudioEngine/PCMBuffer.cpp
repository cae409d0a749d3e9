/*
 * Allocates zeroed sample storage for a format and capacity once, as floats for float32 formats
 * and 16-bit integers otherwise, and records a pointer to each plane.
 */
#include "Platform/AudioEngine/PCMBuffer.h"

namespace zevro::platform {

std::shared_ptr<PCMBuffer> PCMBuffer::create(const AudioFormat& format, std::uint32_t frameCapacity) {
    if (format.isEmpty() || frameCapacity == 0) return nullptr;
    return std::shared_ptr<PCMBuffer>(new PCMBuffer(format, frameCapacity));
}

PCMBuffer::PCMBuffer(const AudioFormat& format, std::uint32_t frameCapacity)
    : format_(format), capacity_(frameCapacity) {
    const std::size_t channels = format.channelCount();
    const std::size_t samples = channels * frameCapacity;
    // Stereo with capacity 512: interleaved gives one plane of 1024 samples, planar gives two
    // planes of 512 starting at offsets 0 and 512.
    const std::size_t planes = format.isInterleaved() ? 1 : channels;
    const std::size_t planeSize = format.isInterleaved() ? samples : frameCapacity;
    if (format.commonFormat() == AudioFormat::CommonFormat::float32) {
        floats_.assign(samples, 0.0f);
        for (std::size_t p = 0; p < planes; ++p) floatPlanes_.push_back(floats_.data() + p * planeSize);
    } else {
        ints_.assign(samples, 0);
        for (std::size_t p = 0; p < planes; ++p) intPlanes_.push_back(ints_.data() + p * planeSize);
    }
}

bool PCMBuffer::setFrameLength(std::uint32_t frames) noexcept {
    // The length may equal the capacity but never exceed it.
    if (frames > capacity_) return false;
    length_ = frames;
    return true;
}

}  // namespace zevro::platform
