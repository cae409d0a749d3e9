#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace zevro {

/// Channels processed side by side in the lanes of one vector: the signal
/// stages run their per-channel recursions across channels, samples in
/// order, so each channel sees exactly the operations of the plain loop
/// (no contraction, same order) and results stay bit-identical.
inline constexpr int kChannelLanes = 16;

// Lane-wise choice by mask (all ones or all zeros per lane), in bit
// operations on the mask type.
#define ZEVRO_LANE_SELECT(Lanes, Mask, mask, a, b) \
    ((Lanes)((((Mask)(a)) & (mask)) | (((Mask)(b)) & ~(mask))))

/// A vector of `Width` values of `T` that one machine register holds. A
/// recursion must run on these: GCC keeps a vector wider than any register
/// in memory, which puts a store and a load into every step.
template <typename T, int Width>
struct RegisterLanesOf {
    // An alias template would drop the dependent vector size.
    typedef T type __attribute__((vector_size(Width * sizeof(T))));
};
template <typename T, int Width>
using RegisterLanes = typename RegisterLanesOf<T, Width>::type;

/// The widest vector registers the machine offers, found once at start.
enum class LaneRegisters { bytes16, bytes32, bytes64 };
LaneRegisters laneRegisters() noexcept;

/// Makes the kernels use narrower registers while it lives (never wider than
/// the machine has), so one machine can check every width.
class NarrowerLaneRegisters {
public:
    explicit NarrowerLaneRegisters(LaneRegisters registers) noexcept;
    ~NarrowerLaneRegisters();
    NarrowerLaneRegisters(const NarrowerLaneRegisters&) = delete;
    NarrowerLaneRegisters& operator=(const NarrowerLaneRegisters&) = delete;

private:
    LaneRegisters previous_;
};

#if defined(__x86_64__)
#define ZEVRO_TARGET_AVX512 __attribute__((target("arch=x86-64-v4")))
#define ZEVRO_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define ZEVRO_TARGET_AVX512
#define ZEVRO_TARGET_AVX2
#endif

template <typename Kernel, typename... Args>
ZEVRO_TARGET_AVX512 auto runLanes64(Args&&... args) noexcept {
    return Kernel::template run<64>(static_cast<Args&&>(args)...);
}
template <typename Kernel, typename... Args>
ZEVRO_TARGET_AVX2 auto runLanes32(Args&&... args) noexcept {
    return Kernel::template run<32>(static_cast<Args&&>(args)...);
}
template <typename Kernel, typename... Args>
auto runLanes16(Args&&... args) noexcept {
    return Kernel::template run<16>(static_cast<Args&&>(args)...);
}

/// Runs `Kernel::run<RegisterBytes>(args...)` compiled for the widest
/// registers this machine has, and returns what it returns. `run` must be
/// `ZEVRO_LANE_INLINE` so that its body is compiled inside the chosen
/// instruction set.
template <typename Kernel, typename... Args>
auto runLaneKernel(Args&&... args) noexcept {
    switch (laneRegisters()) {
    case LaneRegisters::bytes64:
        return runLanes64<Kernel>(static_cast<Args&&>(args)...);
    case LaneRegisters::bytes32:
        return runLanes32<Kernel>(static_cast<Args&&>(args)...);
    case LaneRegisters::bytes16:
        break;
    }
    return runLanes16<Kernel>(static_cast<Args&&>(args)...);
}

#define ZEVRO_LANE_INLINE [[gnu::always_inline]] inline

/// Loads `Count` registers laid out one after another from `from`.
template <typename Vector, int Count, typename T>
ZEVRO_LANE_INLINE void loadRegisters(Vector (&to)[Count], const T* from) noexcept {
#pragma GCC unroll 16
    for (int k = 0; k < Count; ++k) std::memcpy(&to[k], from + k * (sizeof(Vector) / sizeof(T)), sizeof(Vector));
}

template <typename Vector, int Count, typename T>
ZEVRO_LANE_INLINE void storeRegisters(T* to, const Vector (&from)[Count]) noexcept {
#pragma GCC unroll 16
    for (int k = 0; k < Count; ++k) std::memcpy(to + k * (sizeof(Vector) / sizeof(T)), &from[k], sizeof(Vector));
}

/// One frame of `kChannelLanes` samples widened to 64 bits into `to`, a
/// non-finite sample taken as silence.
template <int RegisterBytes>
ZEVRO_LANE_INLINE void widenFiniteLanes(const float* from, double* to) noexcept {
    constexpr int width = RegisterBytes / static_cast<int>(sizeof(double));
    using Doubles = RegisterLanes<double, width>;
    using Masks = RegisterLanes<std::int64_t, width>;
    constexpr std::int64_t exponent = 0x7ff0000000000000;
#pragma GCC unroll 16
    for (int k = 0; k < kChannelLanes / width; ++k) {
        RegisterLanes<float, width> narrow;
        std::memcpy(&narrow, from + k * width, sizeof narrow);
        Doubles x = __builtin_convertvector(narrow, Doubles);
        x = (Doubles)((Masks)x & (((Masks)x & exponent) != exponent));
        std::memcpy(to + k * width, &x, sizeof x);
    }
}

/// Coefficients laid out by coefficient (b0, b1, b2, a1, a2) and lane.
using SectionCoefficientLanes = std::array<std::array<double, kChannelLanes>, 5>;

/// One biquad section (transposed direct form II, the steps of `biquadStep`
/// in its order) over `frames` frames of `kChannelLanes` lanes, frame by
/// frame from `in` to `out` (which may be `in`), with no finiteness checks.
/// `state` holds s1 of every lane, then s2. Unless `uniform`, lanes outside
/// `on` pass their input and keep their state. With `roundToFloat` the
/// output is rounded to 32 bits, as between the sections of a cascade that
/// hands floats on.
template <int RegisterBytes, bool roundToFloat>
ZEVRO_LANE_INLINE void runSectionLanes(const SectionCoefficientLanes& coeffs,
                                       const std::array<std::int64_t, kChannelLanes>& on, bool uniform,
                                       double* state, const double* in, double* out, std::int64_t frames) noexcept {
    constexpr int width = RegisterBytes / static_cast<int>(sizeof(double));
    constexpr int count = kChannelLanes / width;
    using Doubles = RegisterLanes<double, width>;
    using Masks = RegisterLanes<std::int64_t, width>;
    Doubles b0[count], b1[count], b2[count], a1[count], a2[count], s1[count], s2[count];
    Masks running[count];
    loadRegisters(b0, coeffs[0].data());
    loadRegisters(b1, coeffs[1].data());
    loadRegisters(b2, coeffs[2].data());
    loadRegisters(a1, coeffs[3].data());
    loadRegisters(a2, coeffs[4].data());
    loadRegisters(running, on.data());
    loadRegisters(s1, state);
    loadRegisters(s2, state + kChannelLanes);
    const auto step = [&](auto masked) {
        for (std::int64_t f = 0; f < frames; ++f) {
            const double* from = in + f * kChannelLanes;
            double* to = out + f * kChannelLanes;
#pragma GCC unroll 16
            for (int k = 0; k < count; ++k) {
                Doubles x;
                std::memcpy(&x, from + k * width, sizeof x);
                Doubles y = b0[k] * x + s1[k];
                const Doubles next1 = s2[k] + b1[k] * x - a1[k] * y;
                const Doubles next2 = b2[k] * x - a2[k] * y;
                if constexpr (roundToFloat) {
                    y = __builtin_convertvector(__builtin_convertvector(y, RegisterLanes<float, width>), Doubles);
                }
                if constexpr (decltype(masked)::value) {
                    s1[k] = ZEVRO_LANE_SELECT(Doubles, Masks, running[k], next1, s1[k]);
                    s2[k] = ZEVRO_LANE_SELECT(Doubles, Masks, running[k], next2, s2[k]);
                    y = ZEVRO_LANE_SELECT(Doubles, Masks, running[k], y, x);
                } else {
                    s1[k] = next1;
                    s2[k] = next2;
                }
                std::memcpy(to + k * width, &y, sizeof y);
            }
        }
    };
    if (uniform) {
        step(std::false_type{});
    } else {
        step(std::true_type{});
    }
    storeRegisters(state, s1);
    storeRegisters(state + kChannelLanes, s2);
}

}  // namespace zevro
