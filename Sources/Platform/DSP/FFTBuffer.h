#pragma once

#include <cstddef>

namespace zevro::platform {

/// A zeroed float array aligned for the vector units, as the FFT needs its
/// arrays. Transforms may be given any offset into it that is a multiple of
/// `alignmentFloats`, so every array keeps the alignment the plans expect.
class FFTBuffer {
public:
    static constexpr std::size_t alignmentFloats = 16;

    FFTBuffer() = default;
    /// Throws std::bad_alloc when the memory cannot be had.
    explicit FFTBuffer(std::size_t count);
    ~FFTBuffer();
    FFTBuffer(FFTBuffer&& other) noexcept;
    FFTBuffer& operator=(FFTBuffer&& other) noexcept;
    FFTBuffer(const FFTBuffer&) = delete;
    FFTBuffer& operator=(const FFTBuffer&) = delete;

    float* data() noexcept { return data_; }
    const float* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    float& operator[](std::size_t i) noexcept { return data_[i]; }
    const float& operator[](std::size_t i) const noexcept { return data_[i]; }
    void zero() noexcept;

    /// `count` rounded up to a whole number of aligned strides.
    static constexpr std::size_t alignedStride(std::size_t count) noexcept {
        return (count + alignmentFloats - 1) / alignmentFloats * alignmentFloats;
    }

private:
    float* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace zevro::platform
