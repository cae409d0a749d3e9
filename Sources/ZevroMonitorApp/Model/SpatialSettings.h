#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "ZevroCore/DSP/SpatialOptions.h"
#include "ZevroMonitorApp/Model/HRTFMode.h"

namespace zevro {

/// Stored options of the system spatial renderer, kept as raw values.
struct SpatialSettings {
    std::uint8_t presetRaw = 1;             // 2 movie, anything else music
    std::int64_t reverbRoomType = -1;       // handed on as it is
    std::uint32_t outputTypeRaw = 1;        // 2 built-in, 3 external, anything else headphones
    std::string hrtfModeRaw = "static";     // unknown text counts as static
    float gainDB = 0;

    SpatialPreset preset() const;
    SpatialOutputType outputType() const;
    HRTFMode hrtfMode() const;
    bool headTracking() const;
    /// Never `automatic`.
    SpatialPersonalization personalized() const;
    SpatialOptions toSpatialOptions() const;

    bool operator==(const SpatialSettings&) const = default;
};

/// All five keys written; all optional on reading; no range check beyond the type.
void to_json(nlohmann::json& j, const SpatialSettings& settings);
void from_json(const nlohmann::json& j, SpatialSettings& settings);

}  // namespace zevro
