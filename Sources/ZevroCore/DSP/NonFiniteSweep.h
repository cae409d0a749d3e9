#pragma once

#include <cstdint>

namespace zevro {

/// Sets every NaN and ±infinity among `count` samples to 0, leaving every
/// other sample (denormals and -0 included) as it is. A select in the lanes
/// of the widest registers the machine has, no branch per sample.
/// Real-time: no allocation.
void zeroNonFiniteSamples(float* samples, std::int64_t count) noexcept;

}  // namespace zevro
