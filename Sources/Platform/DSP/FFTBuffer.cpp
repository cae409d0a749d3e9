/*
 * Owns one float array from fftwf_malloc, which FFTW aligns for its vector code. The buffer is
 * move-only and frees the array with fftwf_free.
 */
#include "Platform/DSP/FFTBuffer.h"

#include <cstring>
#include <new>
#include <utility>

#include <fftw3.h>

namespace zevro::platform {

FFTBuffer::FFTBuffer(std::size_t count) : size_(count) {
    // An empty buffer allocates nothing and keeps a null pointer, which zero() and the destructor
    // both allow.
    if (count == 0) return;
    data_ = static_cast<float*>(fftwf_malloc(count * sizeof(float)));
    if (data_ == nullptr) throw std::bad_alloc();
    zero();
}

FFTBuffer::~FFTBuffer() {
    if (data_ != nullptr) fftwf_free(data_);
}

FFTBuffer::FFTBuffer(FFTBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

FFTBuffer& FFTBuffer::operator=(FFTBuffer&& other) noexcept {
    if (this != &other) {
        // The current array is freed before the other's is taken, and the other is left empty.
        if (data_ != nullptr) fftwf_free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void FFTBuffer::zero() noexcept {
    if (size_ > 0) std::memset(data_, 0, size_ * sizeof(float));
}

}  // namespace zevro::platform
