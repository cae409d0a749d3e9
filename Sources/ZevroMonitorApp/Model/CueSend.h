#pragma once

#include <array>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zevro {

/// A source's send to one cue bus; the level is not clamped here.
struct CueSend {
    bool on = false;
    float levelDB = 0;

    /// Four sends, each off at 0 dB.
    static std::array<CueSend, 4> defaultSends() { return {}; }
    /// The first four of `sends`, padded with sends off at 0 dB.
    static std::array<CueSend, 4> normalizedSends(const std::vector<CueSend>& sends);

    bool operator==(const CueSend&) const = default;
};

/// Keys "on" and "levelDB", both required.
void to_json(nlohmann::json& j, const CueSend& send);
void from_json(const nlohmann::json& j, CueSend& send);

}  // namespace zevro
