/*
 * Converts a RoomEQBand to and from a JSON object with five named keys, using the platform's
 * checked accessors for every field.
 */
#include "ZevroCore/DSP/RoomEQBand.h"

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"

namespace zevro {

using namespace platform::json_access;

void to_json(nlohmann::json& j, const RoomEQBand& band) {
    j = nlohmann::json{{"enabled", band.enabled},
                       {"type", band.type},
                       {"frequencyHz", floatForWriting(band.frequencyHz, "frequencyHz")},
                       {"gainDB", floatForWriting(band.gainDB, "gainDB")},
                       {"q", floatForWriting(band.q, "q")}};
}

void from_json(const nlohmann::json& j, RoomEQBand& band) {
    // Each field is read into a local copy that is assigned last, so a missing or mistyped key
    // throws before `band` changes.
    RoomEQBand b;
    b.enabled = requireBool(j, "enabled");
    b.type = requireInt64(j, "type");
    b.frequencyHz = requireFloat(j, "frequencyHz");
    b.gainDB = requireFloat(j, "gainDB");
    b.q = requireFloat(j, "q");
    band = b;
}

}  // namespace zevro
