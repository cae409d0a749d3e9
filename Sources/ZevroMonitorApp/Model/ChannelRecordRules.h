#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"

// Rules and JSON fields shared by the two channel-mapped records, sources and
// outputs, which name these fields identically.
namespace zevro::channel_record {

/// One trim per speaker of the named layout (the channel map's length for an
/// unknown name): cut, or padded with 0 dB.
std::vector<float> normalizedTrims(std::string_view layoutName, std::size_t channelMapSize, std::vector<float> trims);

/// Palette index limited to 0...8.
std::int64_t clampedColorIndex(std::int64_t index);

/// "#" and six upper-case hexadecimal digits, or none when the text cannot be
/// read as a colour.
std::optional<std::string> normalizedColorHex(const std::optional<std::string>& text);

/// "lowest+1–highest+1" over every entry, −1 included; empty for an empty map.
std::string channelRangeDescription(const std::vector<std::int64_t>& channelMap);

/// The repairs every constructor and the reader apply.
template <typename Record>
void repair(Record& r) {
    r.channelTrimDB = normalizedTrims(r.layoutName, r.channelMap.size(), std::move(r.channelTrimDB));
    r.colorIndex = clampedColorIndex(r.colorIndex);
    r.colorHex = normalizedColorHex(r.colorHex);
}

template <typename Record>
void writeFields(nlohmann::json& j, const Record& r) {
    using namespace platform::json_access;
    j["id"] = r.id;
    j["name"] = r.name;
    j["layoutName"] = r.layoutName;
    j["channelMap"] = r.channelMap;
    j["trimDB"] = floatForWriting(r.trimDB, "trimDB");
    j["muted"] = r.muted;
    j["locked"] = r.locked;
    j["lufsOn"] = r.lufsOn;
    j["lufsPlatform"] = r.lufsPlatform;
    j["peaksOn"] = r.peaksOn;
    j["channelTrimDB"] = floatsForWriting(r.channelTrimDB, "channelTrimDB");
    j["colorIndex"] = r.colorIndex;
    writeIfPresent(j, "colorHex", r.colorHex);
}

/// Reads the shared fields (id, name, layout and channel map required) and
/// applies the repairs.
template <typename Record>
void readFields(const nlohmann::json& j, Record& r) {
    using namespace platform::json_access;
    r.id = requireString(j, "id");
    r.name = requireString(j, "name");
    r.layoutName = requireString(j, "layoutName");
    r.channelMap = asArrayOf(requireArray(j, "channelMap"), "channelMap", asInt64);
    assignIfPresent(j, "trimDB", r.trimDB);
    assignIfPresent(j, "muted", r.muted);
    assignIfPresent(j, "locked", r.locked);
    assignIfPresent(j, "lufsOn", r.lufsOn);
    assignIfPresent(j, "lufsPlatform", r.lufsPlatform);
    assignIfPresent(j, "peaksOn", r.peaksOn);
    if (const nlohmann::json* trims = optionalArray(j, "channelTrimDB")) {
        r.channelTrimDB = asArrayOf(*trims, "channelTrimDB", asFloat);
    }
    assignIfPresent(j, "colorIndex", r.colorIndex);
    r.colorHex = optionalString(j, "colorHex");
    repair(r);
}

}  // namespace zevro::channel_record
