#pragma once

#include <cstdint>
#include <limits>
#include <vector>

namespace zevro::testing_support {

/// Interleaved noise in ±0.5, the same for a given seed, with the awkward
/// values a real pull can carry sprinkled in: NaN, ±infinity, denormals,
/// negative zero and samples large enough to overflow a filter section.
inline std::vector<float> awkwardNoise(std::int64_t frames, std::int64_t channels, std::uint32_t seed) {
    std::vector<float> block(static_cast<std::size_t>(frames * channels));
    for (float& sample : block) {
        seed = seed * 1664525u + 1013904223u;
        sample = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        switch (seed % 997) {
            case 0: sample = std::numeric_limits<float>::quiet_NaN(); break;
            case 1: sample = -std::numeric_limits<float>::infinity(); break;
            case 2: sample = std::numeric_limits<float>::infinity(); break;
            case 3: sample = std::numeric_limits<float>::denorm_min(); break;
            case 4: sample = -0.0f; break;
            case 5: sample = 3.0e38f; break;
            case 6: sample = -3.0e38f; break;
            default: break;
        }
    }
    return block;
}

}  // namespace zevro::testing_support
