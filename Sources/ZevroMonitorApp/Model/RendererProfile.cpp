/*
 * Converts a downmix profile to and from JSON. The LFE mode is written by its table name and the
 * overrides as nested objects keyed first by source channel, then by target channel.
 */
#include "ZevroMonitorApp/Model/RendererProfile.h"

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"

namespace zevro {

using namespace platform::json_access;

void to_json(nlohmann::json& j, const RendererProfile& p) {
    nlohmann::json overrides = nlohmann::json::object();
    for (const auto& [from, row] : p.overrides) {
        nlohmann::json levels = nlohmann::json::object();
        for (const auto& [to, level] : row) levels[to] = floatForWriting(level, "overrides");
        overrides[from] = std::move(levels);
    }
    j = nlohmann::json{{"name", p.name},
                       {"isFactory", p.isFactory},
                       {"lfeMode", platform::toString(p.lfeMode)},
                       {"overrides", std::move(overrides)}};
}

void from_json(const nlohmann::json& j, RendererProfile& profile) {
    RendererProfile p;
    p.name = requireString(j, "name");
    assignIfPresent(j, "isFactory", p.isFactory);
    // A missing "lfeMode" keeps a fresh profile's default; a present one is read through the
    // LFEMode table names.
    if (const nlohmann::json* mode = optional(j, "lfeMode")) {
        p.lfeMode = asEnumeration<LFEMode>(*mode, "lfeMode", platform::fromString<LFEMode>);
    }
    if (const nlohmann::json* overrides = optionalObject(j, "overrides")) {
        for (const auto& [from, row] : overrides->items()) {
            // An empty row is kept, so a profile reads back equal to what was written.
            auto& levels = p.overrides[from];
            // Each row must be an object and each level a number; the decode fails on any other
            // shape.
            for (const auto& [to, level] : asObject(row, "overrides").items()) levels[to] = asFloat(level, "overrides");
        }
    }
    // The profile is replaced only after every read succeeds, so a failure leaves it as it was.
    profile = std::move(p);
}

}  // namespace zevro
