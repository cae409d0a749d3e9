#pragma once

#include <cstdint>

#include <nlohmann/json_fwd.hpp>

namespace zevro {

/// One parametric equaliser band. The record clamps nothing; the stage that
/// runs it decides what it accepts.
struct RoomEQBand {
    bool enabled = false;
    std::int64_t type = 0;  // 0 peaking, 1 low shelf, 2 high shelf
    float frequencyHz = 0;
    float gainDB = 0;
    float q = 0;

    bool operator==(const RoomEQBand&) const = default;
};

/// Keys "enabled", "type", "frequencyHz", "gainDB", "q", all required.
/// Throws platform::JsonShapeError.
void to_json(nlohmann::json& j, const RoomEQBand& band);
void from_json(const nlohmann::json& j, RoomEQBand& band);

}  // namespace zevro
