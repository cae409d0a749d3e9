#pragma once

#include <cstdint>
#include <span>

namespace zevro::platform {

/// Where one input channel of the spatial mixer sounds from: azimuth in
/// degrees (0 ahead, negative to the left), elevation positive upwards.
struct SpatialChannelPosition {
    float azimuthDeg = 0;
    float elevationDeg = 0;
    bool isLFE = false;
};

/// Layout tags the spatial mixer renders (the channel count is the tag's low
/// 16 bits).
inline constexpr std::uint32_t kLayoutTagMono = 0x640001;
inline constexpr std::uint32_t kLayoutTagStereo = 0x650002;
inline constexpr std::uint32_t kLayoutTagQuadraphonic = 0x6C0004;
inline constexpr std::uint32_t kLayoutTagMPEG_5_1_A = 0x790006;
inline constexpr std::uint32_t kLayoutTagMPEG_7_1_C = 0x800008;
inline constexpr std::uint32_t kLayoutTagAtmos_5_1_2 = 0xC20008;
inline constexpr std::uint32_t kLayoutTagAtmos_5_1_4 = 0xC3000A;
inline constexpr std::uint32_t kLayoutTagAtmos_7_1_4 = 0xC0000C;
inline constexpr std::uint32_t kLayoutTagAtmos_9_1_6 = 0xC10010;

/// The channel positions of a layout tag in its channel order; empty for a
/// tag the mixer does not know.
std::span<const SpatialChannelPosition> spatialLayoutPositions(std::uint32_t tag);

}  // namespace zevro::platform
