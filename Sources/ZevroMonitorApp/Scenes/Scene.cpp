/*
 * Converts a Scene to and from JSON through nlohmann's to_json and from_json hooks. The platform
 * json access helpers check each field's type and throw JsonShapeError on a mismatch.
 */
#include "ZevroMonitorApp/Scenes/Scene.h"

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"

namespace zevro {

void to_json(nlohmann::json& j, const Scene& scene) {
    using platform::json_access::floatForWriting;
    j = nlohmann::json{{"name", scene.name},
                       {"savedAt", platform::iso8601String(scene.savedAt)},
                       {"routing", scene.routing},
                       {"main", scene.main},
                       {"lufsPlatform", scene.lufsPlatform},
                       {"lufsMeterOn", scene.lufsMeterOn},
                       {"layoutName", scene.layoutName},
                       {"volumeDB", floatForWriting(scene.volumeDB, "volumeDB")}};
}

void from_json(const nlohmann::json& j, Scene& scene) {
    using namespace platform::json_access;
    // Decodes into a fresh Scene and moves it over only at the end. A throw part way through
    // leaves the caller's scene untouched, and keys that are absent keep their defaults.
    Scene decoded;
    decoded.name = requireString(j, "name");
    // This is the value when savedAt is missing or null; a savedAt that is present must parse as
    // ISO 8601.
    decoded.savedAt = std::chrono::system_clock::now();
    if (const auto text = optionalString(j, "savedAt")) {
        const auto time = platform::parseISO8601(*text);
        if (!time) throw platform::JsonShapeError("savedAt: not an ISO 8601 date");
        decoded.savedAt = *time;
    }
    decoded.routing = asRecord<RoutingConfig>(require(j, "routing"), "routing");
    if (const auto* main = optional(j, "main")) decoded.main = asRecord<MainSectionState>(*main, "main");
    assignIfPresent(j, "lufsPlatform", decoded.lufsPlatform);
    assignIfPresent(j, "lufsMeterOn", decoded.lufsMeterOn);
    assignIfPresent(j, "layoutName", decoded.layoutName);
    assignIfPresent(j, "volumeDB", decoded.volumeDB);
    scene = std::move(decoded);
}

}  // namespace zevro
