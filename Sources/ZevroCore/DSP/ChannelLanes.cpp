#include "ZevroCore/DSP/ChannelLanes.h"

#include <algorithm>
#include <atomic>

namespace zevro {

namespace {

LaneRegisters detectLaneRegisters() noexcept {
#if defined(__x86_64__)
    __builtin_cpu_init();
#if defined(__clang__) && __clang_major__ < 16
    // Older clang knows no ISA levels: the AVX-512 parts of x86-64-v4 by name.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl")) {
        return LaneRegisters::bytes64;
    }
#else
    if (__builtin_cpu_supports("x86-64-v4")) return LaneRegisters::bytes64;
#endif
    if (__builtin_cpu_supports("avx2")) return LaneRegisters::bytes32;
#endif
    return LaneRegisters::bytes16;
}

// Decided before main, so the audio thread never pays for the first check.
const LaneRegisters kMachineLaneRegisters = detectLaneRegisters();
std::atomic<LaneRegisters> inUse{kMachineLaneRegisters};

}  // namespace

LaneRegisters laneRegisters() noexcept { return inUse.load(std::memory_order_relaxed); }

NarrowerLaneRegisters::NarrowerLaneRegisters(LaneRegisters registers) noexcept
    : previous_(inUse.exchange(std::min(registers, kMachineLaneRegisters))) {}

NarrowerLaneRegisters::~NarrowerLaneRegisters() { inUse.store(previous_); }

}  // namespace zevro
