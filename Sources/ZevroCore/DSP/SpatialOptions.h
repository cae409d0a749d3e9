#pragma once

#include <cstdint>

namespace zevro {

enum class SpatialPreset : std::uint8_t { music = 1, movie = 2 };
enum class SpatialOutputType : std::uint32_t { headphones = 1, builtInSpeakers = 2, externalSpeakers = 3 };
/// `automatic` is the platform's "auto" setting.
enum class SpatialPersonalization : std::uint8_t { off = 0, on = 1, automatic = 2 };

/// Options of the system spatial renderer.
struct SpatialOptions {
    SpatialPreset preset = SpatialPreset::music;
    std::int64_t reverbRoomType = -1;  // -1 none, else 0 to 12
    SpatialOutputType outputType = SpatialOutputType::headphones;
    bool headTracking = false;
    SpatialPersonalization personalized = SpatialPersonalization::off;
    float gainDB = 0;

    bool operator==(const SpatialOptions&) const = default;
};

}  // namespace zevro
