/*
 * Holds the built-in room presets and converts a preset to and from JSON. factory builds its table
 * once as a function-local static, so the returned span stays valid for the whole program, and
 * named copies a row out of it. The JSON pair writes every field through the shared float check
 * and reads every key back as required, so a preset round-trips field for field.
 */
#include "ZevroMonitorApp/Model/RoomPreset.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"

namespace zevro {

using namespace platform::json_access;

std::span<const RoomPreset> RoomPreset::factory() {
    // Each row follows the struct's field order: name, width, depth, height, distance, low and
    // high damping, early reflections dB, reverb time, low and high liveliness, ambience dB,
    // isFactory. The first row's -90 dB levels fall below the -60 dB threshold in
    // RoomSettings::applyPreset, which switches both parts off.
    static const std::array<RoomPreset, 8> rows{{
        {"Dry (anechoic)", 6, 8, 3, 2, 1, 1, -90, 0.05f, 0.5f, 0.5f, -90, true},
        {"Control Room S", 4.5f, 5.5f, 2.7f, 1.5f, 0.35f, 0.6f, -3, 0.22f, 0.45f, 0.35f, -18, true},
        {"Control Room M", 6, 8, 3.2f, 2, 0.3f, 0.5f, -2, 0.3f, 0.5f, 0.4f, -15, true},
        {"Control Room L", 8, 11, 4, 2.6f, 0.28f, 0.45f, -1, 0.4f, 0.55f, 0.45f, -12, true},
        {"Mastering Room", 7, 9, 3.6f, 2.4f, 0.25f, 0.4f, -2, 0.35f, 0.6f, 0.5f, -14, true},
        {"Dubbing Stage", 14, 22, 7, 6, 0.3f, 0.55f, 0, 0.6f, 0.5f, 0.35f, -9, true},
        {"Home Cinema", 5, 7, 2.6f, 3, 0.2f, 0.35f, 0, 0.45f, 0.6f, 0.45f, -10, true},
        {"Living Room", 5.5f, 6.5f, 2.5f, 2.5f, 0.15f, 0.25f, 0, 0.55f, 0.65f, 0.6f, -8, true},
    }};
    return rows;
}

std::optional<RoomPreset> RoomPreset::named(std::string_view name) {
    const auto rows = factory();
    // A linear search over the rows, comparing names with plain string equality. When names
    // repeat, the first row wins.
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const RoomPreset& p) { return p.name == name; });
    if (it == rows.end()) return std::nullopt;
    // Returns a copy, so a caller can edit the result without touching the static table.
    return *it;
}

// Writes every field of the struct under its own name, including isFactory.
void to_json(nlohmann::json& result, const RoomPreset& p) {
    buildAside(result, [&](nlohmann::json& j) {
        j["name"] = p.name;
        j["widthM"] = floatForWriting(p.widthM, "widthM");
        j["depthM"] = floatForWriting(p.depthM, "depthM");
        j["heightM"] = floatForWriting(p.heightM, "heightM");
        j["distanceM"] = floatForWriting(p.distanceM, "distanceM");
        j["dampingLow"] = floatForWriting(p.dampingLow, "dampingLow");
        j["dampingHigh"] = floatForWriting(p.dampingHigh, "dampingHigh");
        j["earlyReflectionsDB"] = floatForWriting(p.earlyReflectionsDB, "earlyReflectionsDB");
        j["reverbTimeSec"] = floatForWriting(p.reverbTimeSec, "reverbTimeSec");
        j["livelinessLow"] = floatForWriting(p.livelinessLow, "livelinessLow");
        j["livelinessHigh"] = floatForWriting(p.livelinessHigh, "livelinessHigh");
        j["ambienceDB"] = floatForWriting(p.ambienceDB, "ambienceDB");
        j["isFactory"] = p.isFactory;
    });
}

// Every key must be present, including isFactory. No struct default fills a gap.
void from_json(const nlohmann::json& j, RoomPreset& p) {
    p.name = requireString(j, "name");
    p.widthM = requireFloat(j, "widthM");
    p.depthM = requireFloat(j, "depthM");
    p.heightM = requireFloat(j, "heightM");
    p.distanceM = requireFloat(j, "distanceM");
    p.dampingLow = requireFloat(j, "dampingLow");
    p.dampingHigh = requireFloat(j, "dampingHigh");
    p.earlyReflectionsDB = requireFloat(j, "earlyReflectionsDB");
    p.reverbTimeSec = requireFloat(j, "reverbTimeSec");
    p.livelinessLow = requireFloat(j, "livelinessLow");
    p.livelinessHigh = requireFloat(j, "livelinessHigh");
    p.ambienceDB = requireFloat(j, "ambienceDB");
    p.isFactory = requireBool(j, "isFactory");
}

}  // namespace zevro
