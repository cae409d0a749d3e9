/*
 * Converts LUFS to mean-square power and computes gated integrated loudness in place over block
 * powers.
 */
#include "ZevroCore/DSP/LoudnessGating.h"

#include <cmath>
#include <cstddef>
#include <limits>

namespace zevro {

double loudnessPower(double lufs) noexcept { return std::pow(10.0, (lufs + 0.691) / 10.0); }

double gatedIntegratedLoudness(std::span<const double> blockPowers) noexcept {
    const double absoluteGate = loudnessPower(-70.0);
    double sum = 0.0;
    std::size_t n = 0;
    for (const double power : blockPowers) {
        if (power > absoluteGate) {
            sum += power;
            ++n;
        }
    }
    // Past this point, passed is at least 1, because the largest block above the absolute gate
    // always exceeds a tenth of the mean.
    if (n == 0) return -std::numeric_limits<double>::infinity();
    // A tenth of the mean power puts the relative gate 10 LU below the loudness of the blocks
    // above the absolute gate.
    const double relativeGate = sum / static_cast<double>(n) * 0.1;
    double gatedSum = 0.0;
    std::size_t passed = 0;
    for (const double power : blockPowers) {
        if (power > absoluteGate && power > relativeGate) {
            gatedSum += power;
            ++passed;
        }
    }
    return 10.0 * std::log10(gatedSum / static_cast<double>(passed)) - 0.691;
}

}  // namespace zevro
