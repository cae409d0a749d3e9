/*
 * Gives MidiBinding its identity string, its action and target lookups, event matching and
 * relative-step decoding, and maps it to and from JSON. Reading checks each key through the
 * json_access helpers and builds a separate binding. The result is assigned only at the end, so a
 * throw leaves the caller's binding unchanged. The kind is written and read as an object holding
 * exactly one of the keys cc, note or pitchBend.
 */
#include "ZevroMonitorApp/Actions/MidiBinding.h"

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"

namespace zevro {

namespace json_access = platform::json_access;

std::string MidiBinding::identity() const {
    // Source "Desk", channel 1 and CC 7 give "Desk|ch:1|CC 7"; the same string also names the
    // owner of momentary talkback holds.
    return sourceName + "|ch:" + std::to_string(channel) + "|" + kindDescription();
}

std::optional<HotKeyAction> MidiBinding::action() const {
    if (!actionRaw) return std::nullopt;
    // A name that does not parse gives no action, so a stale binding simply does nothing.
    return platform::fromString<HotKeyAction>(*actionRaw);
}

std::optional<MidiSpecialTarget> MidiBinding::special() const {
    if (!specialTarget) return std::nullopt;
    return platform::fromString<MidiSpecialTarget>(*specialTarget);
}

bool MidiBinding::matches(const MidiEvent& event) const {
    // Binding channels count from 1 and event channels from 0, so an event on channel 0 matches a
    // binding on channel 1. The addition is done in int, so channel 15 gives 16 without wrapping.
    return (sourceName == event.sourceName || sourceName == kAllInputs) && channel == event.channel + 1 &&
           kind == event.kind;
}

int MidiBinding::delta(RelativeEncoding encoding, std::uint8_t raw) {
    // Binary offset is centred on 64: 65 gives +1, 63 gives -1 and 0 gives -64.
    if (encoding == RelativeEncoding::binaryOffset) return raw - 64;
    // Two's complement over seven bits: 1-63 count up, and 65-127 count down (127 gives -1, 65
    // gives -63). Both 0 and 64 count as no movement.
    if (raw == 0 || raw == 64) return 0;
    return raw < 64 ? raw : raw - 128;
}

void to_json(nlohmann::json& j, const MidiBinding& binding) {
    nlohmann::json kind = nlohmann::json::object();
    switch (binding.kind.which) {
        case MidiControlKind::Case::cc: kind["cc"] = {{"_0", binding.kind.number}}; break;
        case MidiControlKind::Case::note: kind["note"] = {{"_0", binding.kind.number}}; break;
        case MidiControlKind::Case::pitchBend: kind["pitchBend"] = nlohmann::json::object(); break;
    }
    nlohmann::json object = {
        {"sourceName", binding.sourceName},
        {"channel", binding.channel},
        {"kind", std::move(kind)},
        {"mode", platform::toString(binding.mode)},
    };
    // Absent optionals are left out, not written as null.
    json_access::writeIfPresent(object, "actionRaw", binding.actionRaw);
    json_access::writeIfPresent(object, "specialTarget", binding.specialTarget);
    if (binding.relativeEncoding) object["relativeEncoding"] = platform::toString(*binding.relativeEncoding);
    j = std::move(object);
}

void from_json(const nlohmann::json& j, MidiBinding& binding) {
    json_access::asObject(j, "binding");
    MidiBinding read;
    read.sourceName = json_access::requireString(j, "sourceName");
    read.channel = json_access::asUInt8(json_access::require(j, "channel"), "channel");

    const nlohmann::json& kind = json_access::asObject(json_access::require(j, "kind"), "kind");
    // Only the three known keys are counted, so other keys alongside one of them pass; none, or
    // two of the known keys, throws.
    const int keys = static_cast<int>(kind.count("cc") + kind.count("note") + kind.count("pitchBend"));
    if (keys != 1) throw platform::JsonShapeError("Invalid number of keys found, expected one.");
    if (kind.contains("pitchBend")) {
        // The pitchBend payload must still be an object, though nothing in it is read.
        json_access::asObject(kind["pitchBend"], "pitchBend");
        read.kind = MidiControlKind::pitchBend();
    } else {
        const bool isCC = kind.contains("cc");
        const nlohmann::json& payload = json_access::asObject(kind[isCC ? "cc" : "note"], "kind");
        // The number comes from the payload's "_0" key and is read through asUInt8.
        const std::uint8_t number = json_access::asUInt8(json_access::require(payload, "_0"), "_0");
        read.kind = isCC ? MidiControlKind::cc(number) : MidiControlKind::note(number);
    }

    read.mode = json_access::asEnumeration<MidiBinding::BindingMode>(
        json_access::require(j, "mode"), "mode", platform::fromString<MidiBinding::BindingMode>);
    read.actionRaw = json_access::optionalString(j, "actionRaw");
    read.specialTarget = json_access::optionalString(j, "specialTarget");
    if (const nlohmann::json* encoding = json_access::optional(j, "relativeEncoding")) {
        read.relativeEncoding = json_access::asEnumeration<MidiBinding::RelativeEncoding>(
            *encoding, "relativeEncoding", platform::fromString<MidiBinding::RelativeEncoding>);
    }
    // Reached only after every key has been read, so a throw above leaves `binding` as it was.
    binding = std::move(read);
}

}  // namespace zevro
