#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ZevroMonitorApp/Model/CalChannelSetting.h"

namespace zevro {

/// Per-speaker calibration of one output; entry i of `channels` belongs to
/// speaker i and may be shorter or longer than the layout.
struct MonitorCalibration {
    bool enabled = false;
    std::vector<CalChannelSetting> channels;
    std::string sourceNote;

    bool operator==(const MonitorCalibration&) const = default;
};

void to_json(nlohmann::json& j, const MonitorCalibration& calibration);
void from_json(const nlohmann::json& j, MonitorCalibration& calibration);

}  // namespace zevro
