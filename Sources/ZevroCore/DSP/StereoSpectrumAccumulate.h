#pragma once

#include <cstddef>

namespace zevro {

/// One spectrum in split form (`re`, `im`, `bins` values each).
struct SplitSpectrum {
    const float* re;
    const float* im;
};

/// leftAcc += x × left and rightAcc += x × right over `bins` complex values,
/// reading `x` once for both. Each product and sum is the one of
/// `platform::vec::complexMultiplyAccumulate`, in its order, in the lanes of
/// the widest registers the machine has, so the result is bit-identical to
/// that loop run once per side. Real-time: no allocation.
void accumulateStereoSpectra(SplitSpectrum x, SplitSpectrum left, SplitSpectrum right, float* leftRe, float* leftIm,
                             float* rightRe, float* rightIm, std::size_t bins) noexcept;

}  // namespace zevro
