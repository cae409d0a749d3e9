#pragma once

#include <cstddef>

namespace zevro::platform::vec {

// Plain loops the compiler vectorises; the restrict qualifiers promise that
// outputs never overlap inputs.

/// acc += a × b over `n` complex values in split form.
inline void complexMultiplyAccumulate(const float* __restrict aRe, const float* __restrict aIm,
                                      const float* __restrict bRe, const float* __restrict bIm,
                                      float* __restrict accRe, float* __restrict accIm, std::size_t n) noexcept {
    for (std::size_t k = 0; k < n; ++k) {
        accRe[k] += aRe[k] * bRe[k] - aIm[k] * bIm[k];
        accIm[k] += aRe[k] * bIm[k] + aIm[k] * bRe[k];
    }
}

/// out += in.
inline void add(const float* __restrict in, float* __restrict out, std::size_t n) noexcept {
    for (std::size_t k = 0; k < n; ++k) out[k] += in[k];
}

/// out = in × gain.
inline void scale(const float* __restrict in, float gain, float* __restrict out, std::size_t n) noexcept {
    for (std::size_t k = 0; k < n; ++k) out[k] = in[k] * gain;
}

/// In-place out ×= gain.
inline void scaleInPlace(float* data, float gain, std::size_t n) noexcept {
    for (std::size_t k = 0; k < n; ++k) data[k] *= gain;
}

/// Σ x².
inline float sumOfSquares(const float* data, std::size_t n) noexcept {
    float sum = 0.0f;
    for (std::size_t k = 0; k < n; ++k) sum += data[k] * data[k];
    return sum;
}

}  // namespace zevro::platform::vec
