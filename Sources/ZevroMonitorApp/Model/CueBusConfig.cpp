/*
 * Keeps cue bus levels within -96 to 0 dB, both on construction and when read from JSON.
 */
#include "ZevroMonitorApp/Model/CueBusConfig.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"

namespace zevro {

float CueBusConfig::limitedLevel(float level) {
    // NaN and both infinities give -96, positive infinity included.
    if (!std::isfinite(level)) return -96;
    // 3 becomes 0 and -120 becomes -96.
    return std::max(std::min(level, 0.0f), -96.0f);
}

void to_json(nlohmann::json& j, const CueBusConfig& bus) {
    j = nlohmann::json{{"levelDB", platform::json_access::floatForWriting(bus.levelDB, "levelDB")}};
}

void from_json(const nlohmann::json& j, CueBusConfig& bus) {
    float level = 0;
    platform::json_access::assignIfPresent(j, "levelDB", level);
    // Building through the constructor limits the level read. A missing key reads as 0.
    bus = CueBusConfig(level);
}

}  // namespace zevro
