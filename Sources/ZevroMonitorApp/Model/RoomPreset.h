#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zevro {

/// A room's geometry and acoustics, without switches, levels, HRTF or head settings.
struct RoomPreset {
    std::string name;
    float widthM = 0;
    float depthM = 0;
    float heightM = 0;
    float distanceM = 0;
    float dampingLow = 0;
    float dampingHigh = 0;
    float earlyReflectionsDB = 0;
    float reverbTimeSec = 0;
    float livelinessLow = 0;
    float livelinessHigh = 0;
    float ambienceDB = 0;
    bool isFactory = false;

    /// The eight built-in rooms, in menu order.
    static std::span<const RoomPreset> factory();
    /// The first factory row with exactly this name.
    static std::optional<RoomPreset> named(std::string_view name);

    bool operator==(const RoomPreset&) const = default;
};

/// The field names as keys; every key is required on reading.
void to_json(nlohmann::json& j, const RoomPreset& preset);
void from_json(const nlohmann::json& j, RoomPreset& preset);

}  // namespace zevro
