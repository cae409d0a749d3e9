/*
 * Converts a BMChannelSetting to and from JSON. Reading starts from a default-constructed setting,
 * and every key is optional, so an absent key keeps its default. The two four-element arrays are
 * taken only when exactly four values arrive. The result is assigned to the target only after
 * every field has been read.
 */
#include "ZevroMonitorApp/BMChannelSetting.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"

namespace zevro {
namespace {

using namespace platform::json_access;

// A list of another length is replaced whole, never padded.
template <typename T, typename Convert>
void readFourOrKeep(const nlohmann::json& j, std::string_view key, std::array<T, 4>& target, Convert convert) {
    // An absent array key returns here and leaves the defaults.
    const nlohmann::json* array = optionalArray(j, key);
    if (array == nullptr) return;
    const auto values = asArrayOf(*array, key, convert);
    // A list of any other length leaves all four defaults in place; for example, three values
    // change nothing.
    if (values.size() == target.size()) std::copy(values.begin(), values.end(), target.begin());
}

}  // namespace

void to_json(nlohmann::json& j, const BMChannelSetting& s) {
    // Writes the same keys that from_json reads, with the floats passed through floatForWriting
    // together with their key names.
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
    s.on = optionalBool(j, "on").value_or(s.on);
    s.hpHz = optionalFloat(j, "hpHz").value_or(s.hpHz);
    s.hpSlope = optionalUInt8(j, "hpSlope").value_or(s.hpSlope);
    readFourOrKeep(j, "sendOn", s.sendOn, asBool);
    readFourOrKeep(j, "sendDB", s.sendDB, asFloat);
    s.lpHz = optionalFloat(j, "lpHz").value_or(s.lpHz);
    s.lpSlope = optionalUInt8(j, "lpSlope").value_or(s.lpSlope);
    s.delayMs = optionalFloat(j, "delayMs").value_or(s.delayMs);
    // Reached only if no read threw, so a failed read leaves setting unchanged.
    setting = s;
}

}  // namespace zevro
