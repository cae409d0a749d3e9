#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Foundation/EnumTable.h"
#include "ZevroMonitorApp/Actions/HotKeyAction.h"
#include "ZevroMonitorApp/Actions/MidiEvent.h"

namespace zevro {

/// The continuous levels a binding can drive.
enum class MidiSpecialTarget { volumeDB, dimDB };

/// One MIDI control of one source and channel tied to an action or to a
/// continuous level, in one of four modes.
struct MidiBinding {
    using Kind = MidiControlKind;
    enum class BindingMode { toggle, momentary, absolute, relative };
    enum class RelativeEncoding { twosComplement, binaryOffset };

    /// The source name standing for every source.
    static constexpr const char* kAllInputs = "All MIDI Inputs";

    std::string sourceName;
    /// 1-16: one more than the event's channel.
    std::uint8_t channel = 1;
    Kind kind;
    std::optional<std::string> actionRaw;
    std::optional<std::string> specialTarget;
    BindingMode mode = BindingMode::toggle;
    std::optional<RelativeEncoding> relativeEncoding;

    /// "CC 7", "Note 36" or "Pitch Bend".
    std::string kindDescription() const { return kind.description(); }
    /// "<source>|ch:<channel>|<kind description>", e.g. "Desk|ch:1|CC 7".
    std::string identity() const;
    std::optional<HotKeyAction> action() const;
    /// None when absent or not a known target.
    std::optional<MidiSpecialTarget> special() const;
    /// Same source (or every source), channel and control.
    bool matches(const MidiEvent& event) const;

    /// The steps a controller value stands for.
    static int delta(RelativeEncoding encoding, std::uint8_t raw);

    bool operator==(const MidiBinding&) const = default;
};

/// Keys "actionRaw", "channel", "kind" ({"cc": {"_0": n}}, {"note": {"_0": n}}
/// or {"pitchBend": {}}), "mode", "relativeEncoding", "sourceName",
/// "specialTarget"; absent optionals are left out. Reading throws
/// platform::JsonShapeError.
void to_json(nlohmann::json& j, const MidiBinding& binding);
void from_json(const nlohmann::json& j, MidiBinding& binding);

}  // namespace zevro

template <>
struct zevro::platform::EnumTable<zevro::MidiBinding::BindingMode> {
    static constexpr std::array<EnumCase<zevro::MidiBinding::BindingMode>, 4> cases{{
        {zevro::MidiBinding::BindingMode::toggle, "toggle"},
        {zevro::MidiBinding::BindingMode::momentary, "momentary"},
        {zevro::MidiBinding::BindingMode::absolute, "absolute"},
        {zevro::MidiBinding::BindingMode::relative, "relative"},
    }};
};

template <>
struct zevro::platform::EnumTable<zevro::MidiBinding::RelativeEncoding> {
    static constexpr std::array<EnumCase<zevro::MidiBinding::RelativeEncoding>, 2> cases{{
        {zevro::MidiBinding::RelativeEncoding::twosComplement, "twosComplement"},
        {zevro::MidiBinding::RelativeEncoding::binaryOffset, "binaryOffset"},
    }};
};

template <>
struct zevro::platform::EnumTable<zevro::MidiSpecialTarget> {
    static constexpr std::array<EnumCase<zevro::MidiSpecialTarget>, 2> cases{{
        {zevro::MidiSpecialTarget::volumeDB, "volumeDB"},
        {zevro::MidiSpecialTarget::dimDB, "dimDB"},
    }};
};
