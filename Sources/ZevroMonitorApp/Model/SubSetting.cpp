/*
 * Writes a subwoofer slot as a six-key JSON object and reads one back.
 */
#include "ZevroMonitorApp/Model/SubSetting.h"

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

void from_json(const nlohmann::json& j, SubSetting& sub) {
    // Reading starts from defaults and fills only keys present, so {"levelDB": -3} yields outCh -1
    // and levelDB -3; `sub` is written only at the end, so it keeps its old value if an assignment
    // throws.
    SubSetting s;
    assignIfPresent(j, "outCh", s.outCh);
    assignIfPresent(j, "levelDB", s.levelDB);
    assignIfPresent(j, "delayMs", s.delayMs);
    assignIfPresent(j, "muted", s.muted);
    assignIfPresent(j, "solo", s.solo);
    assignIfPresent(j, "phaseInvert", s.phaseInvert);
    sub = s;
}

}  // namespace zevro
