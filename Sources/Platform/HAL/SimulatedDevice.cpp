/*
 * Decodes JSON fixtures into SimulatedClockSource, SimulatedDevice and SimulatedStudio values, and
 * converts MuteControl to and from its text names. Local helpers read four-character codes, [min,
 * max] ranges, number lists, per-direction pairs and stream formats, and throw JsonShapeError
 * naming the key when a value has the wrong shape. Each from_json fills a fresh local value and
 * moves it into the target only at the end, so a throw leaves the target as it was. A key that is
 * left out keeps the struct's default, which for optional fields means the device lacks that
 * property.
 */
#include "Platform/HAL/SimulatedDevice.h"
#include "Platform/HAL/SimulatedStudio.h"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"

namespace zevro::platform::hal {
namespace {

using namespace platform::json_access;

// Both conversions read this one table, so a name added here works in both directions.
constexpr std::array<std::pair<MuteControl, std::string_view>, 3> kMuteControlNames{{
    {MuteControl::none, "none"},
    {MuteControl::main, "main"},
    {MuteControl::perChannel, "perChannel"},
}};

/// A four-character code written as its characters, or as a plain number
/// (transport 0 has no characters).
std::uint32_t asCode(const nlohmann::json& value, std::string_view what) {
    // Only exactly four characters are accepted: a three-character string throws instead of being
    // padded. Any non-string goes to asUInt32, which is how a plain number such as 0 is written.
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        if (text.size() != 4) throw JsonShapeError(std::string(what) + ": expected four characters");
        return fourCC(text);
    }
    return asUInt32(value, what);
}

// A missing key gives nullopt; a present key is decoded by asUInt32, with the key as the error
// label.
std::optional<std::uint32_t> optionalUInt32(const nlohmann::json& object, std::string_view key) {
    const auto* value = optional(object, key);
    if (!value) return std::nullopt;
    return asUInt32(*value, key);
}

// Needs exactly two elements: [44100, 48000] gives minimum 44100 and maximum 48000. The order of
// the two is not checked.
ValueRange asRange(const nlohmann::json& value, std::string_view what) {
    if (!value.is_array() || value.size() != 2) throw JsonShapeError(std::string(what) + ": expected [min, max]");
    return ValueRange{asDouble(value[0], what), asDouble(value[1], what)};
}

// An absent key gives an empty list. For clockSource, that means the device has no such property.
std::vector<std::uint32_t> asUInt32List(const nlohmann::json& object, std::string_view key) {
    std::vector<std::uint32_t> values;
    if (const auto* list = optional(object, key)) {
        if (!list->is_array()) throw JsonShapeError(std::string(key) + ": expected a list");
        for (const auto& item : *list) values.push_back(asUInt32(item, key));
    }
    return values;
}

// Callers pass the struct's own default as the fallback, so an omitted key changes nothing.
bool boolOr(const nlohmann::json& object, std::string_view key, bool fallback) {
    return optionalBool(object, key).value_or(fallback);
}

/// Per-direction values: {"input": n, "output": n}, either may be missing.
void readScoped(const nlohmann::json& object, std::string_view key, std::optional<std::uint32_t>& input,
                std::optional<std::uint32_t>& output) {
    // Without the key, both outputs stay as they were. With {"output": 2} only, input becomes
    // nullopt and output becomes 2.
    if (const auto* scoped = optional(object, key)) {
        input = optionalUInt32(*scoped, "input");
        output = optionalUInt32(*scoped, "output");
    }
}

// All eight fields are required. formatID may be written as four characters or as a number.
StreamFormat asStreamFormat(const nlohmann::json& j) {
    StreamFormat format;
    format.sampleRate = requireDouble(j, "sampleRate");
    format.formatID = asCode(require(j, "formatID"), "formatID");
    format.formatFlags = requireUInt32(j, "formatFlags");
    format.bytesPerPacket = requireUInt32(j, "bytesPerPacket");
    format.framesPerPacket = requireUInt32(j, "framesPerPacket");
    format.bytesPerFrame = requireUInt32(j, "bytesPerFrame");
    format.channelsPerFrame = requireUInt32(j, "channelsPerFrame");
    format.bitsPerChannel = requireUInt32(j, "bitsPerChannel");
    return format;
}

}  // namespace

// No enumerator is missing from the table, so the "none" fallback is reached only by a value
// outside the enum.
std::string_view toString(MuteControl control) {
    for (const auto& [value, name] : kMuteControlNames) {
        if (value == control) return name;
    }
    return "none";
}

// The match is exact and case-sensitive. Any other text gives nullopt, which the device decoder
// turns into an error.
std::optional<MuteControl> muteControlFromString(std::string_view text) {
    for (const auto& [value, name] : kMuteControlNames) {
        if (name == text) return value;
    }
    return std::nullopt;
}

void from_json(const nlohmann::json& j, SimulatedClockSource& source) {
    source.id = requireUInt32(j, "id");
    source.name = optionalString(j, "name");
}

void from_json(const nlohmann::json& j, SimulatedDevice& device) {
    SimulatedDevice d;
    d.id = requireUInt32(j, "id");
    d.uid = optionalString(j, "uid");
    d.name = optionalString(j, "name");
    // Without "transport", the default transport from SimulatedDevice is kept.
    if (const auto* code = optional(j, "transport")) d.transportType = asCode(*code, "transport");
    d.inputStreams = asUInt32List(j, "inputStreams");
    d.outputStreams = asUInt32List(j, "outputStreams");

    d.nominalSampleRate = optionalDouble(j, "nominalSampleRate");
    // Passing d.rateSettable as the fallback keeps the struct default (true) when the key is
    // absent.
    d.rateSettable = boolOr(j, "rateSettable", d.rateSettable);
    if (const auto* ranges = optional(j, "availableSampleRates")) {
        if (!ranges->is_array()) throw JsonShapeError("availableSampleRates: expected a list");
        for (const auto& range : *ranges) d.availableSampleRates.push_back(asRange(range, "availableSampleRates"));
    }

    d.bufferFrameSize = optionalUInt32(j, "bufferFrameSize");
    d.bufferSettable = boolOr(j, "bufferSettable", d.bufferSettable);
    if (const auto* range = optional(j, "bufferFrameSizeRange")) {
        d.bufferFrameSizeRange = asRange(*range, "bufferFrameSizeRange");
    }

    if (const auto* sources = optional(j, "clockSources")) {
        if (!sources->is_array()) throw JsonShapeError("clockSources: expected a list");
        // Each element goes through the SimulatedClockSource decoder above, which requires "id".
        for (const auto& source : *sources) d.clockSources.push_back(source.get<SimulatedClockSource>());
    }
    // The property is a list because a device may report several values; an absent key means no
    // clock-source property.
    d.clockSource = asUInt32List(j, "clockSource");
    d.clockSourceSettable = boolOr(j, "clockSourceSettable", d.clockSourceSettable);

    readScoped(j, "latency", d.inputLatency, d.outputLatency);
    readScoped(j, "safetyOffset", d.inputSafetyOffset, d.outputSafetyOffset);

    // The text must be one of the table's names; an unknown value throws with the value in the
    // message.
    if (const auto mute = optionalString(j, "outputMute")) {
        const auto control = muteControlFromString(*mute);
        if (!control) throw JsonShapeError("outputMute: unknown value " + *mute);
        d.outputMute = *control;
    }
    d.muteSettable = boolOr(j, "muteSettable", d.muteSettable);
    d.outputMuted = boolOr(j, "outputMuted", d.outputMuted);

    if (const auto* format = optional(j, "nativeInputFormat")) d.nativeInputFormat = asStreamFormat(*format);
    device = std::move(d);
}

// "devices" is required. A missing default output or input device becomes kObjectUnknown.
void from_json(const nlohmann::json& j, SimulatedStudio& studio) {
    SimulatedStudio s;
    const auto& devices = require(j, "devices");
    if (!devices.is_array()) throw JsonShapeError("devices: expected a list");
    for (const auto& device : devices) s.devices.push_back(device.get<SimulatedDevice>());
    s.defaultOutputDevice = optionalUInt32(j, "defaultOutputDevice").value_or(kObjectUnknown);
    s.defaultInputDevice = optionalUInt32(j, "defaultInputDevice").value_or(kObjectUnknown);
    studio = std::move(s);
}

}  // namespace zevro::platform::hal
