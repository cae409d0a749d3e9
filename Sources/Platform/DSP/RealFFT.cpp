#include "Platform/DSP/RealFFT.h"

#include <mutex>

#include <fftw3.h>


namespace zevro::platform {
namespace {

// The FFTW planner keeps global state: plans are made and destroyed one at a
// time in the whole process.
std::mutex& plannerMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

std::unique_ptr<RealFFT> RealFFT::make(int size) {
    if (size < minSize || size > maxSize || (size & (size - 1)) != 0) return nullptr;
    // Planned on aligned arrays, so executions on other aligned arrays may
    // use the vector code paths. ESTIMATE keeps plans deterministic and
    // leaves the arrays untouched. Interleaved spectra: FFTW's split-array
    // real transforms are several times slower.
    FFTBuffer samples(static_cast<std::size_t>(size));
    FFTBuffer spectrum(static_cast<std::size_t>(size + 2));
    auto* complex = reinterpret_cast<fftwf_complex*>(spectrum.data());
    std::lock_guard guard(plannerMutex());
    fftwf_plan forward = fftwf_plan_dft_r2c_1d(size, samples.data(), complex, FFTW_ESTIMATE);
    fftwf_plan inverse = fftwf_plan_dft_c2r_1d(size, complex, samples.data(), FFTW_ESTIMATE);
    if (forward == nullptr || inverse == nullptr) {
        if (forward != nullptr) fftwf_destroy_plan(forward);
        if (inverse != nullptr) fftwf_destroy_plan(inverse);
        return nullptr;
    }
    return std::unique_ptr<RealFFT>(new RealFFT(size, forward, inverse));
}

RealFFT::~RealFFT() {
    std::lock_guard guard(plannerMutex());
    fftwf_destroy_plan(forward_);
    fftwf_destroy_plan(inverse_);
}

FFTBuffer RealFFT::makeScratch() const { return FFTBuffer(static_cast<std::size_t>(size_ + 2)); }

void RealFFT::forward(const float* samples, float* re, float* im, FFTBuffer& scratch) const noexcept {
    float* spectrum = scratch.data();
    // FFTW's signature is not const-correct; the forward transform preserves its input.
    fftwf_execute_dft_r2c(forward_, const_cast<float*>(samples), reinterpret_cast<fftwf_complex*>(spectrum));
    const int bins = this->bins();
    for (int k = 0; k < bins; ++k) {
        re[k] = spectrum[2 * k];
        im[k] = spectrum[2 * k + 1];
    }
}

void RealFFT::inverse(const float* re, const float* im, float* samples, FFTBuffer& scratch) const noexcept {
    float* spectrum = scratch.data();
    const int bins = this->bins();
    for (int k = 0; k < bins; ++k) {
        spectrum[2 * k] = re[k];
        spectrum[2 * k + 1] = im[k];
    }
    fftwf_execute_dft_c2r(inverse_, reinterpret_cast<fftwf_complex*>(spectrum), samples);
}

}  // namespace zevro::platform
