#pragma once

#include <cstdint>
#include <cstring>

namespace zevro {

/// Whether every sample is finite. Looks at the exponent bits of all of them
/// without an early exit, so the loop runs on vectors; audio is finite
/// nearly always, and then every sample has to be looked at anyway.
inline bool allFinite(const float* samples, std::int64_t count) noexcept {
    std::uint32_t nonFinite = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, samples + i, sizeof bits);
        nonFinite |= static_cast<std::uint32_t>((bits & 0x7f800000u) == 0x7f800000u);
    }
    return nonFinite == 0;
}

}  // namespace zevro
