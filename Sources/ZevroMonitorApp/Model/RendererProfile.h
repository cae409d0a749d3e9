#pragma once

#include <map>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "ZevroMonitorApp/Model/LFEMode.h"

namespace zevro {

/// A named downmix profile.
struct RendererProfile {
    std::string name;
    bool isFactory = false;  // locked against editing
    LFEMode lfeMode = LFEMode::split;
    /// Levels in dB keyed by two channel labels, replacing downmix table entries.
    std::map<std::string, std::map<std::string, float>> overrides;

    bool operator==(const RendererProfile&) const = default;
};

/// All four keys written; "name" required on reading, the others optional.
void to_json(nlohmann::json& j, const RendererProfile& profile);
void from_json(const nlohmann::json& j, RendererProfile& profile);

}  // namespace zevro
