#pragma once

#include <nlohmann/json_fwd.hpp>

namespace zevro {

/// The level of one cue bus, always within -96 to 0 dB.
struct CueBusConfig {
    float levelDB = 0;

    CueBusConfig() = default;
    /// A non-finite level becomes -96; others are limited to -96...0.
    explicit CueBusConfig(float level) : levelDB(limitedLevel(level)) {}

    static float limitedLevel(float level);

    bool operator==(const CueBusConfig&) const = default;
};

/// Key "levelDB"; missing reads as 0; the level read is limited.
void to_json(nlohmann::json& j, const CueBusConfig& bus);
void from_json(const nlohmann::json& j, CueBusConfig& bus);

}  // namespace zevro
