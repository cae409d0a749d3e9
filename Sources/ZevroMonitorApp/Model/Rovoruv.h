#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ZevroMonitorApp/Model/HeadphoneEQSettings.h"
#include "ZevroMonitorApp/Model/MonitorBassManagement.h"
#include "ZevroMonitorApp/Model/MonitorCalibration.h"
#include "ZevroMonitorApp/Model/MonitorRenderer.h"
#include "ZevroMonitorApp/Model/MonitorRole.h"
#include "ZevroMonitorApp/Model/RoomSettings.h"
#include "ZevroMonitorApp/Model/SpatialSettings.h"

namespace zevro {

/// One output: a loudspeaker system, headphones or a cue target, with the
/// processing it applies. Direct field assignment keeps the invariants to the
/// caller; `repair` restores them.
struct Rovoruv {
    std::string id;
    std::string name;
    std::string layoutName;
    /// Device output channel per speaker, -1 for none; relative to the output's own device.
    std::vector<std::int64_t> channelMap;
    float trimDB = 0;
    bool muted = false;
    bool locked = false;
    MonitorRole role = MonitorRole::main;
    MonitorRenderer renderer = MonitorRenderer::none;
    std::uint8_t cueFoldMode = 0;  // 0 off, 1 mono, 2 mid, 3 sides
    bool cueFlipLR = false;
    bool cuePhaseL = false;
    bool cuePhaseR = false;
    MonitorBassManagement bassManagement;
    bool lufsOn = true;
    std::string lufsPlatform = "Netflix";
    bool peaksOn = true;
    std::vector<float> channelTrimDB;
    std::string dolbyProfile = "Dolby Direct LFE";
    SpatialSettings spatial;
    RoomSettings room;
    HeadphoneEQSettings headphone;
    MonitorCalibration calibration;
    std::int64_t colorIndex = 0;
    std::optional<std::string> colorHex;
    /// Absent: the output bus device.
    std::optional<std::string> deviceUID;
    /// Plays beside the selected output as an extra output.
    bool isActive = false;

    Rovoruv() = default;
    /// A new output: without bass-management settings it takes the defaults
    /// of its layout; one 0 dB trim per speaker; every other field at its default.
    Rovoruv(std::string id, std::string name, std::string layoutName, std::vector<std::int64_t> channelMap,
            std::optional<MonitorBassManagement> bassManagement = std::nullopt);

    /// Applies the trim, colour-index and colour-text rules.
    void repair();

    std::string channelRangeDescription() const;

    bool operator==(const Rovoruv&) const = default;
};

/// Reading requires "id", "name", "layoutName" and "channelMap"; an unknown
/// "role" or "renderer" text fails. A missing "bassManagement" takes the
/// legacy settings of the layout; a missing "headphone" is migrated from the
/// room's legacy fields, which are cleared in every case.
void to_json(nlohmann::json& j, const Rovoruv& monitor);
void from_json(const nlohmann::json& j, Rovoruv& monitor);

}  // namespace zevro
