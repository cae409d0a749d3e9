/*
 * Converts a multi-output device description to and from JSON. Every key is written, and decoding
 * fills a fresh spec that replaces the target only once all reads succeed.
 */
#include "ZevroMonitorApp/Model/MultiOutputSpec.h"

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"

namespace zevro {

void to_json(nlohmann::json& j, const MultiOutputSpec& spec) {
    j = nlohmann::json{{"deviceUIDs", spec.deviceUIDs},
                       {"name", spec.name},
                       {"deviceChannels", spec.deviceChannels},
                       {"isDerived", spec.isDerived}};
}

void from_json(const nlohmann::json& j, MultiOutputSpec& spec) {
    using namespace platform::json_access;
    MultiOutputSpec s;
    // A missing "deviceUIDs" or "name" fails the decode; absent "deviceChannels" and "isDerived"
    // stay empty and false.
    s.deviceUIDs = asArrayOf(requireArray(j, "deviceUIDs"), "deviceUIDs", asString);
    s.name = requireString(j, "name");
    if (const nlohmann::json* channels = optionalArray(j, "deviceChannels")) {
        s.deviceChannels = asArrayOf(*channels, "deviceChannels", asInt64);
    }
    assignIfPresent(j, "isDerived", s.isDerived);
    spec = std::move(s);
}

}  // namespace zevro
