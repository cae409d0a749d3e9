/*
 * Converts one output's calibration to and from JSON. Every key is written and each is optional on
 * reading, with absent keys keeping a fresh calibration's values. The target is replaced only once
 * all reads succeed.
 */
#include "ZevroMonitorApp/Model/MonitorCalibration.h"

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"

namespace zevro {

using namespace platform::json_access;

void to_json(nlohmann::json& j, const MonitorCalibration& c) {
    j = nlohmann::json{{"enabled", c.enabled}, {"channels", c.channels}, {"sourceNote", c.sourceNote}};
}

void from_json(const nlohmann::json& j, MonitorCalibration& calibration) {
    MonitorCalibration c;
    assignIfPresent(j, "enabled", c.enabled);
    if (const nlohmann::json* channels = optionalArray(j, "channels")) {
        c.channels = asArrayOf(*channels, "channels", asRecord<CalChannelSetting>);
    }
    assignIfPresent(j, "sourceNote", c.sourceNote);
    calibration = std::move(c);
}

}  // namespace zevro
