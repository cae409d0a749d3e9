#pragma once

#include <memory>

#include "Platform/DSP/FFTBuffer.h"

struct fftwf_plan_s;

namespace zevro::platform {

/// Real FFT of one power-of-two size from 128 to 4,096, with spectra in split
/// form (separate real and imaginary arrays of size/2 + 1 bins). Plans are
/// made and destroyed on control threads; the transforms may run on any
/// thread, several at once, on arrays taken from `FFTBuffer` at aligned
/// offsets, each thread with its own scratch. Neither direction scales: a
/// forward then inverse pass multiplies by `size()`.
class RealFFT {
public:
    static constexpr int minSize = 128;
    static constexpr int maxSize = 4096;

    /// Null when `size` is not a power of two in range or no plan can be made.
    static std::unique_ptr<RealFFT> make(int size);
    ~RealFFT();
    RealFFT(const RealFFT&) = delete;
    RealFFT& operator=(const RealFFT&) = delete;

    int size() const noexcept { return size_; }
    int bins() const noexcept { return size_ / 2 + 1; }

    /// Working memory for one thread's transforms.
    FFTBuffer makeScratch() const;

    /// `size()` samples → `bins()` bins.
    void forward(const float* samples, float* re, float* im, FFTBuffer& scratch) const noexcept;
    /// `bins()` bins → `size()` samples.
    void inverse(const float* re, const float* im, float* samples, FFTBuffer& scratch) const noexcept;

private:
    RealFFT(int size, fftwf_plan_s* forward, fftwf_plan_s* inverse) noexcept
        : size_(size), forward_(forward), inverse_(inverse) {}

    int size_;
    fftwf_plan_s* forward_;
    fftwf_plan_s* inverse_;
};

}  // namespace zevro::platform
