#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/AudioEngine/PCMBuffer.h"

namespace zevro::platform {

/// PCM buffers made in advance for one format and capacity, so audio threads
/// can have a buffer without allocating. Taking and returning buffers is
/// lock-free; an empty pool answers no buffer, which is what a failed
/// creation is to its caller.
class PCMBufferPool {
public:
    PCMBufferPool(const AudioFormat& format, std::uint32_t frameCapacity, std::size_t count);
    PCMBufferPool(const PCMBufferPool&) = delete;
    PCMBufferPool& operator=(const PCMBufferPool&) = delete;

    const AudioFormat& format() const noexcept { return format_; }
    std::uint32_t frameCapacity() const noexcept { return capacity_; }
    std::size_t size() const noexcept { return buffers_.size(); }

    /// A free buffer with its frame length set to the capacity, or none when
    /// every buffer is out (or the injected limit is reached). Real-time safe.
    std::shared_ptr<PCMBuffer> acquire() noexcept;
    /// Gives a buffer of any pool back; real-time safe.
    static void release(PCMBuffer& buffer) noexcept;

    std::size_t available() const noexcept;
    /// True when nothing outside the pool still refers to its buffers.
    bool unreferenced() const noexcept;
    /// Tests: from now on only `count` more buffers can be taken.
    void limitAcquisitions(std::int64_t count) noexcept { remaining_.store(count); }

private:
    AudioFormat format_;
    std::uint32_t capacity_;
    std::vector<std::shared_ptr<PCMBuffer>> buffers_;
    std::atomic<std::int64_t> remaining_{-1};  // -1: no limit
};

}  // namespace zevro::platform
