#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ZevroMonitorApp/Model/VolumeRef.h"

namespace zevro::platform {
class UserDefaults;
}

namespace zevro {

/// The controls that belong to the listening position: fold, flip, polarity,
/// DIM amount and the volume references. Kept in user defaults, and inside
/// scenes as JSON.
struct MainSectionState {
    static std::vector<VolumeRef> defaultRefs();

    std::uint8_t foldMode = 0;  // 0 off, 1 mono, 2 mid, 3 sides
    bool flipLR = false;
    bool phaseL = false;
    bool phaseR = false;
    float dimDB = -20.0f;
    std::vector<VolumeRef> refs = defaultRefs();

    /// Never fails: missing or mistyped keys keep their initial values, and
    /// exactly three references are read.
    static MainSectionState load(const platform::UserDefaults& store);
    /// Writes every key, one pair of reference keys per reference.
    void save(platform::UserDefaults& store) const;

    bool operator==(const MainSectionState&) const = default;
};

/// Keys "foldMode", "flipLR", "phaseL", "phaseR", "dimDB", "refs". Decoding
/// takes every key as optional but fails (platform::JsonShapeError) on a
/// mistyped value or a reference without "name" and "db".
void to_json(nlohmann::json& j, const MainSectionState& state);
void from_json(const nlohmann::json& j, MainSectionState& state);

}  // namespace zevro
