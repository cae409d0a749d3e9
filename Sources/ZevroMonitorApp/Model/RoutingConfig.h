#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ZevroMonitorApp/Model/InputBus.h"
#include "ZevroMonitorApp/Model/MonitorRenderer.h"
#include "ZevroMonitorApp/Model/OutputBus.h"

namespace zevro {

/// The whole routing: sources, outputs, cue buses and the selection.
struct RoutingConfig {
    InputBus inputBus;
    OutputBus outputBus;
    /// Not checked against the sources.
    std::string selectedSourceID;
    /// The primary output; absent when none is selected.
    std::optional<std::string> selectedMonitorID;

    /// Renderers that run on the primary output only.
    static bool rendererIsPrimaryOnly(MonitorRenderer renderer);

    /// The outputs that play now: the selected one (when it exists) first,
    /// then every other active output in bus order.
    std::vector<std::string> activeMonitorIDs() const;
    /// True for an active extra output whose renderer runs on the primary
    /// only: it plays the programme without that renderer.
    bool playsRendererDirect(std::string_view monitorID) const;
    /// Names of the processing an active extra output does without.
    std::vector<std::string> skippedProcessing(std::string_view monitorID) const;

    bool operator==(const RoutingConfig&) const = default;
};

/// The document of "routing.json". Decoding throws platform::JsonShapeError
/// and never yields a partial configuration; encoding throws it for a value
/// JSON cannot express.
void to_json(nlohmann::json& j, const RoutingConfig& config);
void from_json(const nlohmann::json& j, RoutingConfig& config);

}  // namespace zevro
