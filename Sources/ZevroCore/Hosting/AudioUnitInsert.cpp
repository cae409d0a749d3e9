/*
 * Converts one plug-in slot to and from JSON and builds its component lookup description.
 * from_json fills a fresh value and assigns it to the target only at the end, so a missing
 * required key or bad Base64 leaves the caller's insert unchanged.
 */
#include "ZevroCore/Hosting/AudioUnitInsert.h"

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"

namespace zevro {

AudioComponentDescription AudioUnitInsert::description() const {
    // Type, subtype and manufacturer come from the insert; the two remaining fields are left zero.
    return AudioComponentDescription{type, subtype, manufacturer, 0, 0};
}

void to_json(nlohmann::json& j, const AudioUnitInsert& insert) {
    j = nlohmann::json{{"id", insert.id},
                       {"name", insert.name},
                       {"type", insert.type},
                       {"subtype", insert.subtype},
                       {"manufacturer", insert.manufacturer},
                       {"bypassed", insert.bypassed}};
    // An absent state writes no key, which from_json reads back as absent.
    if (insert.state) {
        j["state"] = platform::base64Encode(*insert.state);
    }
}

void from_json(const nlohmann::json& j, AudioUnitInsert& insert) {
    using namespace platform::json_access;
    AudioUnitInsert decoded;
    decoded.id = requireString(j, "id");
    decoded.name = requireString(j, "name");
    decoded.type = requireUInt32(j, "type");
    decoded.subtype = requireUInt32(j, "subtype");
    decoded.manufacturer = requireUInt32(j, "manufacturer");
    decoded.bypassed = requireBool(j, "bypassed");
    if (auto text = optionalString(j, "state")) {
        auto bytes = platform::base64Decode(*text);
        // Text that is present but not Base64 fails the whole decode rather than dropping the
        // state.
        if (!bytes) throw platform::JsonShapeError("state: not Base64");
        decoded.state = std::move(*bytes);
    }
    insert = std::move(decoded);
}

}  // namespace zevro
