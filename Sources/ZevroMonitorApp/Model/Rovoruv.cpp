/*
 * Builds outputs and converts them to and from JSON. The constructor picks bass-management
 * settings and then calls `repair`. Both converters work on a local value and hand it over only at
 * the end, so a throw leaves the caller's object unchanged. Fields shared with sources go through
 * `channel_record`; the converters add the output-specific keys themselves. Reading ends with two
 * migrations, which fill keys that older files lack.
 */
#include "ZevroMonitorApp/Model/Rovoruv.h"

#include "ZevroMonitorApp/Model/ChannelRecordRules.h"

namespace zevro {

Rovoruv::Rovoruv(std::string id_, std::string name_, std::string layoutName_, std::vector<std::int64_t> channelMap_,
                 std::optional<MonitorBassManagement> bassManagement_)
    : id(std::move(id_)), name(std::move(name_)), layoutName(std::move(layoutName_)), channelMap(std::move(channelMap_)) {
    // Reads the member `layoutName`, not the parameter, because `layoutName_` has already been
    // moved from; putting this in the initializer list ahead of `layoutName` would read an empty
    // name.
    bassManagement = bassManagement_ ? std::move(*bassManagement_) : MonitorBassManagement::defaultForLayout(layoutName);
    // Runs after every field is set so the trim rules see the final channel map; this is how a new
    // output gets one 0 dB trim per speaker.
    repair();
}

void Rovoruv::repair() { channel_record::repair(*this); }

std::string Rovoruv::channelRangeDescription() const { return channel_record::channelRangeDescription(channelMap); }

void to_json(nlohmann::json& result, const Rovoruv& m) {
    // Built aside: a throw must leave `result` untouched, or the library leaks it.
    nlohmann::json j = nlohmann::json::object();
    channel_record::writeFields(j, m);
    j["role"] = platform::toString(m.role);
    j["renderer"] = platform::toString(m.renderer);
    j["cueFoldMode"] = m.cueFoldMode;
    j["cueFlipLR"] = m.cueFlipLR;
    j["cuePhaseL"] = m.cuePhaseL;
    j["cuePhaseR"] = m.cuePhaseR;
    j["bassManagement"] = m.bassManagement;
    j["dolbyProfile"] = m.dolbyProfile;
    j["spatial"] = m.spatial;
    j["room"] = m.room;
    j["headphone"] = m.headphone;
    j["calibration"] = m.calibration;
    platform::json_access::writeIfPresent(j, "deviceUID", m.deviceUID);
    j["isActive"] = m.isActive;
    result = std::move(j);
}

void from_json(const nlohmann::json& j, Rovoruv& monitor) {
    using namespace platform::json_access;
    // A default-constructed output, so any optional key that is missing keeps its default value.
    Rovoruv m;
    channel_record::readFields(j, m);
    if (const nlohmann::json* role = optional(j, "role")) {
        // Read only when the key exists; text that names no `MonitorRole` throws rather than
        // falling back.
        m.role = asEnumeration<MonitorRole>(*role, "role", platform::fromString<MonitorRole>);
    }
    if (const nlohmann::json* renderer = optional(j, "renderer")) {
        m.renderer = asEnumeration<MonitorRenderer>(*renderer, "renderer", platform::fromString<MonitorRenderer>);
    }
    assignIfPresent(j, "cueFoldMode", m.cueFoldMode);
    assignIfPresent(j, "cueFlipLR", m.cueFlipLR);
    assignIfPresent(j, "cuePhaseL", m.cuePhaseL);
    assignIfPresent(j, "cuePhaseR", m.cuePhaseR);
    assignIfPresent(j, "dolbyProfile", m.dolbyProfile);
    if (const nlohmann::json* spatial = optional(j, "spatial")) m.spatial = asRecord<SpatialSettings>(*spatial, "spatial");
    if (const nlohmann::json* room = optional(j, "room")) m.room = asRecord<RoomSettings>(*room, "room");
    if (const nlohmann::json* calibration = optional(j, "calibration")) {
        m.calibration = asRecord<MonitorCalibration>(*calibration, "calibration");
    }
    m.deviceUID = optionalString(j, "deviceUID");
    assignIfPresent(j, "isActive", m.isActive);

    // Files without the key predate per-output settings and imply the plain ones.
    if (const nlohmann::json* bass = optional(j, "bassManagement")) {
        m.bassManagement = asRecord<MonitorBassManagement>(*bass, "bassManagement");
    } else {
        // Uses the legacy settings, not the `defaultForLayout` ones the constructor picks, so an
        // old file keeps the bass handling it had.
        m.bassManagement = MonitorBassManagement::legacyForLayout(m.layoutName);
    }
    // The headphone curve once lived in the room; a present key (even null)
    // decides alone, and the room's copy is dropped either way so a stale
    // curve can never come back.
    if (!j.contains("headphone")) {
        m.headphone = HeadphoneEQSettings::migrated(m.room);
    } else if (const nlohmann::json* headphone = optional(j, "headphone")) {
        m.headphone = asRecord<HeadphoneEQSettings>(*headphone, "headphone");
    }
    m.room.clearLegacyHeadphoneFields();
    monitor = std::move(m);
}

}  // namespace zevro
