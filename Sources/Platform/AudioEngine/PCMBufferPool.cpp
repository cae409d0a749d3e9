/*
 * Keeps a fixed set of buffers made up front and lends them out by flipping each buffer's in-use
 * flag with compare-and-swap.
 */
#include "Platform/AudioEngine/PCMBufferPool.h"

namespace zevro::platform {

PCMBufferPool::PCMBufferPool(const AudioFormat& format, std::uint32_t frameCapacity, std::size_t count)
    : format_(format), capacity_(frameCapacity) {
    for (std::size_t i = 0; i < count; ++i) {
        // Creations that fail (empty format or zero capacity) are skipped, leaving a smaller or
        // empty pool.
        if (auto buffer = PCMBuffer::create(format, frameCapacity)) buffers_.push_back(std::move(buffer));
    }
}

std::shared_ptr<PCMBuffer> PCMBufferPool::acquire() noexcept {
    std::int64_t left = remaining_.load();
    // With remaining_ at -1 this loop is skipped; otherwise one acquisition is taken off the
    // limit, and at 0 none is given.
    while (left >= 0) {
        if (left == 0) return nullptr;
        if (remaining_.compare_exchange_weak(left, left - 1)) break;
    }
    for (const auto& buffer : buffers_) {
        bool expected = false;
        // The first buffer whose flag flips from false to true is claimed.
        if (buffer->pooledInUse_.compare_exchange_strong(expected, true)) {
            buffer->length_ = buffer->capacity_;
            return buffer;
        }
    }
    return nullptr;
}

void PCMBufferPool::release(PCMBuffer& buffer) noexcept { buffer.pooledInUse_.store(false); }

std::size_t PCMBufferPool::available() const noexcept {
    std::size_t free = 0;
    for (const auto& buffer : buffers_) free += buffer->pooledInUse_.load() ? 0 : 1;
    return free;
}

bool PCMBufferPool::unreferenced() const noexcept {
    for (const auto& buffer : buffers_) {
        // One count is the pool's own, so more means a buffer is still held elsewhere.
        if (buffer.use_count() > 1) return false;
    }
    return true;
}

}  // namespace zevro::platform
