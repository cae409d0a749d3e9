#pragma once

#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ZevroMonitorApp/Model/CalBandSetting.h"

namespace zevro {

/// Calibration of one speaker; stored as given, validated by the engine.
struct CalChannelSetting {
    bool on = false;
    float delayMs = 0;
    float gainDB = 0;
    bool polarityInvert = false;
    std::vector<CalBandSetting> bands;

    bool operator==(const CalChannelSetting&) const = default;
};

/// Every key written; every key optional on reading; band objects need all keys.
void to_json(nlohmann::json& j, const CalChannelSetting& channel);
void from_json(const nlohmann::json& j, CalChannelSetting& channel);

}  // namespace zevro
