#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ZevroCore/DSP/RoomEQBand.h"
#include "ZevroMonitorApp/Model/RoomSettings.h"

namespace zevro {

/// Headphone correction of one output. Holds exactly what its writer stored;
/// the stage that runs it decides what it accepts.
struct HeadphoneEQSettings {
    bool enabled = false;
    float preampDB = 0;
    std::vector<RoomEQBand> bands;
    std::optional<std::string> profileID;
    std::optional<std::string> profileName;
    std::optional<std::string> profileSource;
    std::optional<std::string> profileForm;
    std::optional<std::string> profileDetails;
    std::optional<std::string> catalogDatasetSource;
    std::optional<std::string> catalogDatasetVersion;
    bool customEdited = false;

    /// One line naming the curve: the profile's texts, else whether a
    /// hand-made curve is loaded.
    std::string summaryLine() const;

    /// Built from the legacy headphone fields a room record carried.
    static HeadphoneEQSettings migrated(const RoomSettings& fromRoom);

    bool operator==(const HeadphoneEQSettings&) const = default;
};

/// "enabled", "preampDB", "bands", "customEdited" always written, the texts
/// only when present; every key is optional on reading.
void to_json(nlohmann::json& j, const HeadphoneEQSettings& settings);
void from_json(const nlohmann::json& j, HeadphoneEQSettings& settings);

}  // namespace zevro
