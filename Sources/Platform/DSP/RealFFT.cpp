#include "Platform/DSP/RealFFT.h"

#include <mutex>

#include <fftw3.h>

#include "Platform/DSP/FFTBuffer.h"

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
    // leaves the arrays untouched.
    const std::size_t bins = static_cast<std::size_t>(size / 2 + 1);
    FFTBuffer samples(static_cast<std::size_t>(size));
    FFTBuffer re(FFTBuffer::alignedStride(bins));
    FFTBuffer im(FFTBuffer::alignedStride(bins));
    fftwf_iodim dim{size, 1, 1};
    std::lock_guard guard(plannerMutex());
    fftwf_plan forward =
        fftwf_plan_guru_split_dft_r2c(1, &dim, 0, nullptr, samples.data(), re.data(), im.data(), FFTW_ESTIMATE);
    fftwf_plan inverse =
        fftwf_plan_guru_split_dft_c2r(1, &dim, 0, nullptr, re.data(), im.data(), samples.data(), FFTW_ESTIMATE);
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

void RealFFT::forward(const float* samples, float* re, float* im) const noexcept {
    // FFTW's signature is not const-correct; the forward transform preserves its input.
    fftwf_execute_split_dft_r2c(forward_, const_cast<float*>(samples), re, im);
}

void RealFFT::inverse(float* re, float* im, float* samples) const noexcept {
    fftwf_execute_split_dft_c2r(inverse_, re, im, samples);
}

}  // namespace zevro::platform
