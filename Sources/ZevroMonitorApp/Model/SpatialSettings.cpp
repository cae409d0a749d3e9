/*
 * Turns the stored raw numbers and text of the spatial settings into typed values and converts
 * them to and from JSON. Each accessor decodes one raw field and falls back to a default on values
 * it does not know, and `toSpatialOptions` gathers them. Reading starts from defaults and replaces
 * the target only after every key is read.
 */
#include "ZevroMonitorApp/Model/SpatialSettings.h"

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"

namespace zevro {

// Only 2 gives movie; every other value, including unknown ones, gives music.
SpatialPreset SpatialSettings::preset() const { return presetRaw == 2 ? SpatialPreset::movie : SpatialPreset::music; }

SpatialOutputType SpatialSettings::outputType() const {
    // Values other than 2 and 3 fall back to headphones.
    switch (outputTypeRaw) {
        case 2: return SpatialOutputType::builtInSpeakers;
        case 3: return SpatialOutputType::externalSpeakers;
        default: return SpatialOutputType::headphones;
    }
}

HRTFMode SpatialSettings::hrtfMode() const {
    // Text that names no `HRTFMode` reads as `staticMode`.
    return platform::fromString<HRTFMode>(hrtfModeRaw).value_or(HRTFMode::staticMode);
}

bool SpatialSettings::headTracking() const {
    // Head tracking and personalization both come from this one text, so they cannot disagree.
    const HRTFMode mode = hrtfMode();
    return mode == HRTFMode::headTracking || mode == HRTFMode::headTrackingPersonalized;
}

SpatialPersonalization SpatialSettings::personalized() const {
    const HRTFMode mode = hrtfMode();
    return mode == HRTFMode::staticPersonalized || mode == HRTFMode::headTrackingPersonalized
               ? SpatialPersonalization::on
               : SpatialPersonalization::off;
}

SpatialOptions SpatialSettings::toSpatialOptions() const {
    // Filled by position, so this order has to match the fields of `SpatialOptions`.
    return {preset(), reverbRoomType, outputType(), headTracking(), personalized(), gainDB};
}

void to_json(nlohmann::json& j, const SpatialSettings& s) {
    using platform::json_access::floatForWriting;
    j = nlohmann::json{{"presetRaw", s.presetRaw},
                       {"reverbRoomType", s.reverbRoomType},
                       {"outputTypeRaw", s.outputTypeRaw},
                       {"hrtfModeRaw", s.hrtfModeRaw},
                       {"gainDB", floatForWriting(s.gainDB, "gainDB")}};
}

void from_json(const nlohmann::json& j, SpatialSettings& settings) {
    using platform::json_access::assignIfPresent;
    // Keys that are missing keep the defaults of a new `SpatialSettings`.
    SpatialSettings s;
    assignIfPresent(j, "presetRaw", s.presetRaw);
    assignIfPresent(j, "reverbRoomType", s.reverbRoomType);
    assignIfPresent(j, "outputTypeRaw", s.outputTypeRaw);
    assignIfPresent(j, "hrtfModeRaw", s.hrtfModeRaw);
    assignIfPresent(j, "gainDB", s.gainDB);
    settings = std::move(s);
}

}  // namespace zevro
