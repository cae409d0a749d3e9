#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Foundation/ISO8601Date.h"
#include "ZevroMonitorApp/Model/MainSectionState.h"
#include "ZevroMonitorApp/Model/RoutingConfig.h"

namespace zevro {

/// A named snapshot of the whole monitoring setup.
struct Scene {
    std::string name;
    platform::SystemTime savedAt;
    RoutingConfig routing;
    MainSectionState main;
    std::string lufsPlatform = "EBU R128";
    bool lufsMeterOn = true;
    std::string layoutName = "7.1.4";
    float volumeDB = -20.0f;

    bool operator==(const Scene&) const = default;
};

/// Keys "name", "savedAt" (ISO 8601 text in UTC), "routing", "main",
/// "lufsPlatform", "lufsMeterOn", "layoutName", "volumeDB". Encoding throws
/// platform::JsonShapeError for a value JSON cannot express (NaN, infinity).
/// Decoding requires "name" and "routing"; a missing or null "savedAt" is the
/// moment of reading and the other keys take the defaults above; any present
/// value of the wrong type (a "savedAt" that is not ISO 8601 text) throws
/// platform::JsonShapeError.
void to_json(nlohmann::json& j, const Scene& scene);
void from_json(const nlohmann::json& j, Scene& scene);

}  // namespace zevro
