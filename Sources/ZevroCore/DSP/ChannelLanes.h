#pragma once

#include <cstdint>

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

#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define ZEVRO_LANE_KERNEL __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define ZEVRO_LANE_KERNEL
#endif

}  // namespace zevro
