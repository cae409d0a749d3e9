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
/// The masks float comparisons give.
using FloatMaskLanes = std::int32_t __attribute__((vector_size(kChannelLanes * sizeof(std::int32_t))));

#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define ZEVRO_LANE_KERNEL __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define ZEVRO_LANE_KERNEL
#endif

}  // namespace zevro
