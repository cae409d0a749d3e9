#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Platform/AudioUnits/AudioUnitTypes.h"
#include "Platform/Foundation/Base64.h"

namespace zevro {

/// Lookup description of an effect component (the effect-unit layer's own).
using AudioComponentDescription = platform::ComponentDescription;

/// One plug-in slot of an effect chain.
struct AudioUnitInsert {
    std::string id;
    std::string name;
    std::uint32_t type = 0;
    std::uint32_t subtype = 0;
    std::uint32_t manufacturer = 0;
    bool bypassed = false;
    /// Full state as a binary property list; absent means the plug-in's defaults.
    std::optional<platform::Bytes> state;

    AudioComponentDescription description() const;

    bool operator==(const AudioUnitInsert&) const = default;
};

/// Keys "id", "name", "type", "subtype", "manufacturer", "bypassed" (all
/// required) and "state" (Base64, written only when present; missing or null
/// reads as absent). Decoding throws platform::JsonShapeError.
void to_json(nlohmann::json& j, const AudioUnitInsert& insert);
void from_json(const nlohmann::json& j, AudioUnitInsert& insert);

}  // namespace zevro
