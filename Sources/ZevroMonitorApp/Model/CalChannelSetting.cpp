/*
 * Converts one speaker's calibration to and from JSON. Writing emits every field, with bands in
 * their own JSON form. Reading starts from defaults, takes only the keys present and assigns the
 * channel at the end, so a throw leaves it untouched.
 */
#include "ZevroMonitorApp/Model/CalChannelSetting.h"

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"

namespace zevro {

using namespace platform::json_access;

void to_json(nlohmann::json& j, const CalChannelSetting& c) {
    j = nlohmann::json{{"on", c.on},
                       {"delayMs", floatForWriting(c.delayMs, "delayMs")},
                       {"gainDB", floatForWriting(c.gainDB, "gainDB")},
                       {"polarityInvert", c.polarityInvert},
                       {"bands", c.bands}};
}

void from_json(const nlohmann::json& j, CalChannelSetting& channel) {
    CalChannelSetting c;
    assignIfPresent(j, "on", c.on);
    assignIfPresent(j, "delayMs", c.delayMs);
    assignIfPresent(j, "gainDB", c.gainDB);
    assignIfPresent(j, "polarityInvert", c.polarityInvert);
    // A present "bands" array replaces the whole list, each element read as a full band record. A
    // missing key keeps an empty list.
    if (const nlohmann::json* bands = optionalArray(j, "bands")) c.bands = asArrayOf(*bands, "bands", asRecord<CalBandSetting>);
    channel = std::move(c);
}

}  // namespace zevro
