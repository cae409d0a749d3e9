#pragma once

#include <array>
#include <cstdint>

#include <nlohmann/json_fwd.hpp>

namespace zevro {

/// One subwoofer slot of a bass-managed output.
struct SubSetting {
    /// Zero-based output channel in the numbering of the output's channel map; -1 unassigned.
    std::int64_t outCh = -1;
    float levelDB = 0;
    float delayMs = 0;
    bool muted = false;
    bool solo = false;
    bool phaseInvert = false;

    static std::array<SubSetting, 4> defaultSubs() { return {}; }

    bool operator==(const SubSetting&) const = default;
};

void to_json(nlohmann::json& j, const SubSetting& sub);
void from_json(const nlohmann::json& j, SubSetting& sub);

}  // namespace zevro
