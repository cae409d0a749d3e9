/*
 * Converts a SubSetting to and from JSON. Writing passes the two float fields through
 * floatForWriting along with their key names. Reading starts from a default SubSetting, so any key
 * that yields no value keeps its default.
 */
#include "ZevroMonitorApp/SubSetting.h"

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"

namespace zevro {

using namespace platform::json_access;

void to_json(nlohmann::json& j, const SubSetting& s) {
    j = nlohmann::json{{"outCh", s.outCh},
                       {"levelDB", floatForWriting(s.levelDB, "levelDB")},
                       {"delayMs", floatForWriting(s.delayMs, "delayMs")},
                       {"muted", s.muted},
                       {"solo", s.solo},
                       {"phaseInvert", s.phaseInvert}};
}

// The fields are built in a local copy and assigned at the end, so sub is replaced as a whole. A
// field whose optional accessor gives no value ends up at the default-constructed value, not at
// whatever sub held before.
void from_json(const nlohmann::json& j, SubSetting& sub) {
    SubSetting s;
    s.outCh = optionalInt64(j, "outCh").value_or(s.outCh);
    s.levelDB = optionalFloat(j, "levelDB").value_or(s.levelDB);
    s.delayMs = optionalFloat(j, "delayMs").value_or(s.delayMs);
    s.muted = optionalBool(j, "muted").value_or(s.muted);
    s.solo = optionalBool(j, "solo").value_or(s.solo);
    s.phaseInvert = optionalBool(j, "phaseInvert").value_or(s.phaseInvert);
    sub = s;
}

}  // namespace zevro
