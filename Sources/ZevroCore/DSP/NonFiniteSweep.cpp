/*
 * Zeroes NaN and infinite floats in place by masking their bit patterns instead of branching.
 * runLaneKernel runs SweepKernel::run at a register width, and run clears four registers per step,
 * then single registers, then single samples, so any count, zero included, is covered.
 */
#include "ZevroCore/DSP/NonFiniteSweep.h"

#include <cstring>

#include "ZevroCore/DSP/ChannelLanes.h"

namespace zevro {

namespace {

constexpr std::int32_t kExponent = 0x7f800000;

struct SweepKernel {
    template <int RegisterBytes>
    ZEVRO_LANE_INLINE static void run(float* samples, std::int64_t count) noexcept {
        constexpr int width = RegisterBytes / static_cast<int>(sizeof(float));
        using Bits = RegisterLanes<std::int32_t, width>;
        // Four registers a step keep the loads in flight.
        constexpr std::int64_t step = 4 * width;
        std::int64_t i = 0;
        for (; i + step <= count; i += step) {
            Bits x[4];
            loadRegisters(x, samples + i);
#pragma GCC unroll 4
            // Lanes whose exponent bits are all set, which in IEEE 754 single precision means NaN
            // or ±infinity, are ANDed with zero; every other lane keeps all its bits.
            for (int k = 0; k < 4; ++k) x[k] &= (x[k] & kExponent) != kExponent;
            storeRegisters(samples + i, x);
        }
        for (; i + width <= count; i += width) {
            Bits x;
            std::memcpy(&x, samples + i, sizeof x);
            x &= (x & kExponent) != kExponent;
            std::memcpy(samples + i, &x, sizeof x);
        }
        for (; i < count; ++i) {
            std::int32_t x;
            std::memcpy(&x, samples + i, sizeof x);
            x &= (x & kExponent) != kExponent ? -1 : 0;
            std::memcpy(samples + i, &x, sizeof x);
        }
    }
};

}  // namespace

void zeroNonFiniteSamples(float* samples, std::int64_t count) noexcept {
    runLaneKernel<SweepKernel>(samples, count);
}

}  // namespace zevro
