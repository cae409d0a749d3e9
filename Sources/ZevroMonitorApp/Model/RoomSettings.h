#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ZevroCore/DSP/RoomEQBand.h"
#include "ZevroCore/DSP/RoomParams.h"

namespace zevro {

struct RoomPreset;

/// A listening direction in degrees, from the head tracker.
struct RoomHeadPose {
    float yaw = 0;
    float pitch = 0;
    float roll = 0;
    bool operator==(const RoomHeadPose&) const = default;
};

/// Settings of an output's binaural virtual room. The nine headphone* fields
/// are the headphone curve older files kept here; reading a routing document
/// moves them to the output's headphone settings and clears them.
struct RoomSettings {
    std::string hrtfPath;  // empty: the bundled HRTF set
    std::string presetName = "Control Room M";
    float roomWidthM = 6;
    float roomDepthM = 8;
    float roomHeightM = 3;
    float listeningDistanceM = 2;
    float dampingLow = 0.3f;
    float dampingHigh = 0.5f;
    float earlyReflectionsDB = 0;
    bool earlyReflectionsOn = true;
    float reverbTimeSec = 0.4f;
    float livelinessLow = 0.5f;
    float livelinessHigh = 0.5f;
    float ambienceDB = -12;
    bool lateReverbOn = true;
    float masterLevelDB = 0;
    float lfeGainDB = 0;
    bool loudnessCompensation = true;
    std::vector<RoomEQBand> headphoneEQ;
    bool headphoneEQOn = false;
    std::optional<std::string> headphoneProfileID;
    std::optional<std::string> headphoneProfileName;
    std::optional<std::string> headphoneProfileSource;
    std::optional<std::string> headphoneProfileForm;
    std::optional<std::string> headphoneProfileDetails;
    float headphonePreampDB = 0;
    bool headphoneCustomEdited = false;
    bool headTrackingOn = false;
    float manualYawDeg = 0;
    float manualPitchDeg = 0;
    float manualRollDeg = 0;

    /// Neutralises the nine legacy headphone fields; nothing else changes.
    void clearLegacyHeadphoneFields();
    /// Takes the preset's geometry and acoustics; a part at −60 dB or below is switched off.
    void applyPreset(const RoomPreset& preset);
    /// The engine's parameters, copied unclamped; the renderer's own EQ is
    /// always off. The pose steers only with head tracking on.
    RoomParams toRoomParams(const std::optional<RoomHeadPose>& pose) const;

    bool operator==(const RoomSettings&) const = default;
};

/// Every key is written except absent legacy profile texts; every key is
/// optional on reading (missing or null takes the default).
void to_json(nlohmann::json& j, const RoomSettings& room);
void from_json(const nlohmann::json& j, RoomSettings& room);

}  // namespace zevro
