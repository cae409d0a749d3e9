/*
 * Converts a bass-management crossover setting to and from JSON. Writing emits every field and
 * passes floats through the JSON access helpers. Reading starts from a default setting and
 * overwrites only the keys present, sending the two four-entry send arrays through readFourOrKeep.
 * The target is assigned only after every key has been read, so a throw leaves it unchanged.
 */
#include "ZevroMonitorApp/Model/BMChannelSetting.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"

namespace zevro {
namespace {

using namespace platform::json_access;

// A list of another length is replaced whole, never padded.
template <typename T, typename Convert>
void readFourOrKeep(const nlohmann::json& j, std::string_view key, std::array<T, 4>& target, Convert convert) {
    // A missing key keeps the target's current values.
    const nlohmann::json* array = optionalArray(j, key);
    if (array == nullptr) return;
    const auto values = asArrayOf(*array, key, convert);
    // A three-entry "sendDB" leaves all four entries as they were; in from_json those are the
    // defaults.
    if (values.size() == target.size()) std::copy(values.begin(), values.end(), target.begin());
}

}  // namespace

void to_json(nlohmann::json& j, const BMChannelSetting& s) {
    j = nlohmann::json{{"on", s.on},
                       {"hpHz", floatForWriting(s.hpHz, "hpHz")},
                       {"hpSlope", s.hpSlope},
                       {"sendOn", s.sendOn},
                       {"sendDB", floatsForWriting(s.sendDB, "sendDB")},
                       {"lpHz", floatForWriting(s.lpHz, "lpHz")},
                       {"lpSlope", s.lpSlope},
                       {"delayMs", floatForWriting(s.delayMs, "delayMs")}};
}

void from_json(const nlohmann::json& j, BMChannelSetting& setting) {
    BMChannelSetting s;
    assignIfPresent(j, "on", s.on);
    assignIfPresent(j, "hpHz", s.hpHz);
    assignIfPresent(j, "hpSlope", s.hpSlope);
    readFourOrKeep(j, "sendOn", s.sendOn, asBool);
    readFourOrKeep(j, "sendDB", s.sendDB, asFloat);
    assignIfPresent(j, "lpHz", s.lpHz);
    assignIfPresent(j, "lpSlope", s.lpSlope);
    assignIfPresent(j, "delayMs", s.delayMs);
    setting = s;
}

}  // namespace zevro
