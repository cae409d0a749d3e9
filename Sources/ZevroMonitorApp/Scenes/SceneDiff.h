#pragma once

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ZevroMonitorApp/Scenes/Scene.h"

namespace zevro {

/// One setting that differs between two scenes: where, and both values as display text.
struct SceneDiffEntry {
    std::string path;
    std::string a;
    std::string b;

    bool operator==(const SceneDiffEntry&) const = default;
};

/// Compares two scenes setting by setting through their JSON form, so every
/// nested field is compared without per-type code. Arrays of records are
/// matched by "id", else "name", so one inserted or moved element shows as
/// that element only. Numbers within 0.0001 are equal.
namespace SceneDiff {

/// Top-level members never compared: a scene's own name and capture time.
const std::set<std::string>& excludedTopLevelKeys();

/// The differences in walk order: object keys sorted (A's first, then those
/// only B has), arrays in aligned order. Never fails: a scene that cannot be
/// encoded (a non-finite number) counts as an empty object.
std::vector<SceneDiffEntry> diff(const Scene& a, const Scene& b);

/// The same walk over two JSON trees (the scenes' encoded form).
std::vector<SceneDiffEntry> diffValues(const nlohmann::json& a, const nlohmann::json& b);

}  // namespace SceneDiff
}  // namespace zevro
