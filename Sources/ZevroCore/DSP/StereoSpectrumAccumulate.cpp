/*
 * Adds x × left and x × right into two split-complex accumulators, reading each bin of x once for
 * both sides. `runLaneKernel` picks the `RegisterBytes` that `StereoSpectrumKernel::run` is built
 * for. The kernel handles whole registers of bins in vector lanes and passes the remaining bins to
 * `platform::vec::complexMultiplyAccumulate`, once per side.
 */
#include "ZevroCore/DSP/StereoSpectrumAccumulate.h"

#include <cstring>

#include "Platform/DSP/VectorOps.h"
#include "ZevroCore/DSP/ChannelLanes.h"

namespace zevro {

namespace {

struct StereoSpectrumKernel {
    template <int RegisterBytes>
    ZEVRO_LANE_INLINE static void run(SplitSpectrum x, SplitSpectrum left, SplitSpectrum right, float* leftRe,
                                      float* leftIm, float* rightRe, float* rightIm, std::size_t bins) noexcept {
        // Floats per register, for example 32 / 4 = 8 lanes for 32-byte registers.
        constexpr std::size_t width = RegisterBytes / sizeof(float);
        using Floats = RegisterLanes<float, static_cast<int>(width)>;
        std::size_t k = 0;
        // With 8 lanes and bins = 20, this loop covers bins 0 to 15 and leaves k = 16 for the
        // tail.
        for (; k + width <= bins; k += width) {
            // Operands: x, left, right (re, im each), then the four sums.
            const float* from[10] = {x.re + k,  x.im + k,   left.re + k, left.im + k,  right.re + k,
                                     right.im + k, leftRe + k, leftIm + k, rightRe + k, rightIm + k};
            Floats v[10];
#pragma GCC unroll 10
            // memcpy loads the lanes from plain float pointers with no alignment requirement on
            // the spectra.
            for (int i = 0; i < 10; ++i) std::memcpy(&v[i], from[i], sizeof(Floats));
            // (a + bi)(c + di) = (ac − bd) + (ad + bc)i, added to the running sum. The accumulator
            // is added last to the grouped product, because float addition is not associative and
            // a different grouping can round differently.
            const Floats outLr = v[6] + (v[0] * v[2] - v[1] * v[3]);
            const Floats outLi = v[7] + (v[0] * v[3] + v[1] * v[2]);
            const Floats outRr = v[8] + (v[0] * v[4] - v[1] * v[5]);
            const Floats outRi = v[9] + (v[0] * v[5] + v[1] * v[4]);
            std::memcpy(leftRe + k, &outLr, sizeof outLr);
            std::memcpy(leftIm + k, &outLi, sizeof outLi);
            std::memcpy(rightRe + k, &outRr, sizeof outRr);
            std::memcpy(rightIm + k, &outRi, sizeof outRi);
        }
        // The bins past the last full register, by the plain loop itself.
        platform::vec::complexMultiplyAccumulate(x.re + k, x.im + k, left.re + k, left.im + k, leftRe + k, leftIm + k,
                                                 bins - k);
        platform::vec::complexMultiplyAccumulate(x.re + k, x.im + k, right.re + k, right.im + k, rightRe + k,
                                                 rightIm + k, bins - k);
    }
};

}  // namespace

void accumulateStereoSpectra(SplitSpectrum x, SplitSpectrum left, SplitSpectrum right, float* leftRe, float* leftIm,
                             float* rightRe, float* rightIm, std::size_t bins) noexcept {
    runLaneKernel<StereoSpectrumKernel>(x, left, right, leftRe, leftIm, rightRe, rightIm, bins);
}

}  // namespace zevro
