/*
 * Implements the room settings' conversions: taking a preset, producing engine parameters, and
 * reading and writing JSON. applyPreset and toRoomParams copy fields one to one and derive only
 * the two enable switches and the head angles. The JSON pair mirrors every field, and it still
 * writes and reads the legacy headphone fields, so they survive until clearLegacyHeadphoneFields
 * neutralises them. Both JSON directions build a separate value and assign it only at the end, so
 * the target is left as it was when a conversion throws.
 */
#include "ZevroMonitorApp/Model/RoomSettings.h"

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"
#include "ZevroMonitorApp/Model/RoomPreset.h"

namespace zevro {
namespace {

using namespace platform::json_access;

// Routes each float through floatForWriting, the check behind the encoder throwing for values JSON
// cannot express, such as a non-finite float.
void writeFloat(nlohmann::json& j, const char* key, float value) { j[key] = floatForWriting(value, key); }

}  // namespace

// Resets each legacy field to the value a default-constructed RoomSettings holds, so afterwards
// those fields compare equal to a fresh object's.
void RoomSettings::clearLegacyHeadphoneFields() {
    headphoneEQ.clear();
    headphoneEQOn = false;
    headphoneProfileID.reset();
    headphoneProfileName.reset();
    headphoneProfileSource.reset();
    headphoneProfileForm.reset();
    headphoneProfileDetails.reset();
    headphonePreampDB = 0;
    headphoneCustomEdited = false;
}

// Levels, head settings, HRTF path and the legacy fields are left as they were. Only the geometry,
// acoustics, name and the two switches change.
void RoomSettings::applyPreset(const RoomPreset& preset) {
    presetName = preset.name;
    roomWidthM = preset.widthM;
    roomDepthM = preset.depthM;
    roomHeightM = preset.heightM;
    listeningDistanceM = preset.distanceM;
    dampingLow = preset.dampingLow;
    dampingHigh = preset.dampingHigh;
    earlyReflectionsDB = preset.earlyReflectionsDB;
    reverbTimeSec = preset.reverbTimeSec;
    livelinessLow = preset.livelinessLow;
    livelinessHigh = preset.livelinessHigh;
    ambienceDB = preset.ambienceDB;
    // The comparison is strict, so exactly -60 dB counts as off. Example: the anechoic preset has
    // -90 for both levels, so both parts switch off. Control Room S has -3 and -18, so both stay
    // on.
    earlyReflectionsOn = preset.earlyReflectionsDB > -60.0f;
    lateReverbOn = preset.ambienceDB > -60.0f;
}

RoomParams RoomSettings::toRoomParams(const std::optional<RoomHeadPose>& pose) const {
    RoomParams p;
    p.roomWidthM = roomWidthM;
    p.roomDepthM = roomDepthM;
    p.roomHeightM = roomHeightM;
    p.listeningDistanceM = listeningDistanceM;
    p.dampingLow = dampingLow;
    p.dampingHigh = dampingHigh;
    p.earlyReflectionsDB = earlyReflectionsDB;
    p.earlyReflectionsEnabled = earlyReflectionsOn;
    p.reverbTimeSec = reverbTimeSec;
    p.livelinessLow = livelinessLow;
    p.livelinessHigh = livelinessHigh;
    p.ambienceDB = ambienceDB;
    p.lateReverbEnabled = lateReverbOn;
    p.masterLevelDB = masterLevelDB;
    p.lfeGainDB = lfeGainDB;
    p.roomLoudnessCompensation = loudnessCompensation;
    // The legacy headphoneEQ, headphoneEQOn and headphonePreampDB are not forwarded. Values read
    // from an older file never reach the engine through this path.
    p.headphoneEQ.clear();
    p.headphoneEQEnabled = false;
    p.headphonePreampDB = 0;
    // The pose is used only when head tracking is on and a pose was passed. Example: with tracking
    // on but no pose, the result takes manualYawDeg, manualPitchDeg and manualRollDeg, not zeros.
    const RoomHeadPose angles = headTrackingOn && pose ? *pose : RoomHeadPose{manualYawDeg, manualPitchDeg, manualRollDeg};
    p.headYawDeg = angles.yaw;
    p.headPitchDeg = angles.pitch;
    p.headRollDeg = angles.roll;
    return p;
}

void to_json(nlohmann::json& result, const RoomSettings& r) {
    // Built aside: a throw must leave `result` untouched, or the library leaks it.
    nlohmann::json j = nlohmann::json::object();
    // The path is written as stored. An empty string stays empty and stands for the bundled set.
    j["hrtfPath"] = r.hrtfPath;
    j["presetName"] = r.presetName;
    writeFloat(j, "roomWidthM", r.roomWidthM);
    writeFloat(j, "roomDepthM", r.roomDepthM);
    writeFloat(j, "roomHeightM", r.roomHeightM);
    writeFloat(j, "listeningDistanceM", r.listeningDistanceM);
    writeFloat(j, "dampingLow", r.dampingLow);
    writeFloat(j, "dampingHigh", r.dampingHigh);
    writeFloat(j, "earlyReflectionsDB", r.earlyReflectionsDB);
    j["earlyReflectionsOn"] = r.earlyReflectionsOn;
    writeFloat(j, "reverbTimeSec", r.reverbTimeSec);
    writeFloat(j, "livelinessLow", r.livelinessLow);
    writeFloat(j, "livelinessHigh", r.livelinessHigh);
    writeFloat(j, "ambienceDB", r.ambienceDB);
    j["lateReverbOn"] = r.lateReverbOn;
    writeFloat(j, "masterLevelDB", r.masterLevelDB);
    writeFloat(j, "lfeGainDB", r.lfeGainDB);
    j["loudnessCompensation"] = r.loudnessCompensation;
    // The bands are written as an array even when empty, so a written file always carries the key.
    j["headphoneEQ"] = r.headphoneEQ;
    j["headphoneEQOn"] = r.headphoneEQOn;
    writeIfPresent(j, "headphoneProfileID", r.headphoneProfileID);
    writeIfPresent(j, "headphoneProfileName", r.headphoneProfileName);
    writeIfPresent(j, "headphoneProfileSource", r.headphoneProfileSource);
    writeIfPresent(j, "headphoneProfileForm", r.headphoneProfileForm);
    writeIfPresent(j, "headphoneProfileDetails", r.headphoneProfileDetails);
    writeFloat(j, "headphonePreampDB", r.headphonePreampDB);
    j["headphoneCustomEdited"] = r.headphoneCustomEdited;
    j["headTrackingOn"] = r.headTrackingOn;
    writeFloat(j, "manualYawDeg", r.manualYawDeg);
    writeFloat(j, "manualPitchDeg", r.manualPitchDeg);
    writeFloat(j, "manualRollDeg", r.manualRollDeg);
    result = std::move(j);
}

void from_json(const nlohmann::json& j, RoomSettings& room) {
    // Rejects a value that is not an object before any field is read, using "room" in the error.
    asObject(j, "room");
    // Starts from a default-constructed RoomSettings, not from room. A key absent from the file
    // therefore resets that field to its default instead of keeping the caller's earlier value.
    RoomSettings r;
    assignIfPresent(j, "hrtfPath", r.hrtfPath);
    assignIfPresent(j, "presetName", r.presetName);
    assignIfPresent(j, "roomWidthM", r.roomWidthM);
    assignIfPresent(j, "roomDepthM", r.roomDepthM);
    assignIfPresent(j, "roomHeightM", r.roomHeightM);
    assignIfPresent(j, "listeningDistanceM", r.listeningDistanceM);
    assignIfPresent(j, "dampingLow", r.dampingLow);
    assignIfPresent(j, "dampingHigh", r.dampingHigh);
    assignIfPresent(j, "earlyReflectionsDB", r.earlyReflectionsDB);
    assignIfPresent(j, "earlyReflectionsOn", r.earlyReflectionsOn);
    assignIfPresent(j, "reverbTimeSec", r.reverbTimeSec);
    assignIfPresent(j, "livelinessLow", r.livelinessLow);
    assignIfPresent(j, "livelinessHigh", r.livelinessHigh);
    assignIfPresent(j, "ambienceDB", r.ambienceDB);
    assignIfPresent(j, "lateReverbOn", r.lateReverbOn);
    assignIfPresent(j, "masterLevelDB", r.masterLevelDB);
    assignIfPresent(j, "lfeGainDB", r.lfeGainDB);
    assignIfPresent(j, "loudnessCompensation", r.loudnessCompensation);
    // When the array is present, each element is decoded as a RoomEQBand record. A band that fails
    // to decode throws before room is assigned.
    if (const nlohmann::json* bands = optionalArray(j, "headphoneEQ")) {
        r.headphoneEQ = asArrayOf(*bands, "headphoneEQ", asRecord<RoomEQBand>);
    }
    assignIfPresent(j, "headphoneEQOn", r.headphoneEQOn);
    // Assigned directly rather than through assignIfPresent, so an absent text always ends as
    // nullopt.
    r.headphoneProfileID = optionalString(j, "headphoneProfileID");
    r.headphoneProfileName = optionalString(j, "headphoneProfileName");
    r.headphoneProfileSource = optionalString(j, "headphoneProfileSource");
    r.headphoneProfileForm = optionalString(j, "headphoneProfileForm");
    r.headphoneProfileDetails = optionalString(j, "headphoneProfileDetails");
    assignIfPresent(j, "headphonePreampDB", r.headphonePreampDB);
    assignIfPresent(j, "headphoneCustomEdited", r.headphoneCustomEdited);
    assignIfPresent(j, "headTrackingOn", r.headTrackingOn);
    assignIfPresent(j, "manualYawDeg", r.manualYawDeg);
    assignIfPresent(j, "manualPitchDeg", r.manualPitchDeg);
    assignIfPresent(j, "manualRollDeg", r.manualRollDeg);
    // This single move at the end is what keeps room unchanged when any earlier read throws.
    room = std::move(r);
}

}  // namespace zevro
