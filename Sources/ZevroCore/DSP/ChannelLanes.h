#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace zevro {

/// Channels processed side by side in the lanes of one vector: the signal
/// stages run their per-channel recursions across channels, samples in
/// order, so each channel sees exactly the operations of the plain loop
/// (no contraction, same order) and results stay bit-identical.
inline constexpr int kChannelLanes = 16;

// GCC vector types: wider than any register, so each operation becomes
// several independent machine operations the core can overlap. Kernels are
// compiled for AVX-512, AVX2 and the baseline (a plain SSE2 fallback) and
// the best one is picked when the program starts.
using DoubleLanes = double __attribute__((vector_size(kChannelLanes * sizeof(double))));
using FloatLanes = float __attribute__((vector_size(kChannelLanes * sizeof(float))));
using MaskLanes = std::int64_t __attribute__((vector_size(kChannelLanes * sizeof(std::int64_t))));

// Lane-wise choice by mask (all ones or all zeros per lane). Written with bit
// operations: the compiler splits those over registers, where a vector
// ternary this wide would be taken apart lane by lane.
#define ZEVRO_LANE_SELECT(Lanes, Mask, mask, a, b) \
    ((Lanes)((((Mask)(a)) & (mask)) | (((Mask)(b)) & ~(mask))))

// All ones in the lanes holding a finite value. Integer arithmetic on the
// exponent bits: wide floating-point comparisons are taken apart lane by lane.
#define ZEVRO_FINITE_DOUBLES(x) \
    (((MaskLanes)(x) & std::int64_t{0x7ff0000000000000}) != std::int64_t{0x7ff0000000000000})

/// One biquad section's coefficients on every lane, and the lanes that run it.
struct SectionLanes {
    DoubleLanes b0, b1, b2, a1, a2;
    MaskLanes on;
};

/// Loads a section laid out by coefficient (b0, b1, b2, a1, a2) and lane.
inline void loadSectionLanes(const std::array<std::array<double, kChannelLanes>, 5>& coeffs,
                             const std::array<std::int64_t, kChannelLanes>& on, SectionLanes& out) noexcept {
    std::memcpy(&out.b0, coeffs[0].data(), sizeof out.b0);
    std::memcpy(&out.b1, coeffs[1].data(), sizeof out.b1);
    std::memcpy(&out.b2, coeffs[2].data(), sizeof out.b2);
    std::memcpy(&out.a1, coeffs[3].data(), sizeof out.a1);
    std::memcpy(&out.a2, coeffs[4].data(), sizeof out.a2);
    std::memcpy(&out.on, on.data(), sizeof out.on);
}

#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define ZEVRO_LANE_KERNEL __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define ZEVRO_LANE_KERNEL
#endif

}  // namespace zevro
