/*
 * Answers which outputs play and what processing each extra output goes without, and converts the
 * whole routing to and from JSON. Every query looks an output up by id in outputBus.monitors
 * through findMonitor and compares it with selectedMonitorID, which marks the primary output. An
 * extra output is any active output other than the primary.
 */
#include "ZevroMonitorApp/Model/RoutingConfig.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"

namespace zevro {
namespace {

// A linear search in which the first output with a matching id wins. The returned pointer points
// into monitors and becomes invalid once that vector changes.
const Rovoruv* findMonitor(const std::vector<Rovoruv>& monitors, std::string_view id) {
    auto it = std::find_if(monitors.begin(), monitors.end(), [id](const Rovoruv& m) { return m.id == id; });
    return it == monitors.end() ? nullptr : &*it;
}

}  // namespace

bool RoutingConfig::rendererIsPrimaryOnly(MonitorRenderer renderer) {
    return renderer == MonitorRenderer::appleSpatial || renderer == MonitorRenderer::fentoRoom;
}

std::vector<std::string> RoutingConfig::activeMonitorIDs() const {
    std::vector<std::string> ids;
    const auto& monitors = outputBus.monitors;
    // The selected id is listed whenever an output with it exists, active or not. The loop's id
    // test keeps it from appearing twice. Example: selected "b" with outputs a (active), b
    // (inactive) and c (active) gives b, a, c.
    if (selectedMonitorID && findMonitor(monitors, *selectedMonitorID)) ids.push_back(*selectedMonitorID);
    for (const Rovoruv& monitor : monitors) {
        if (monitor.isActive && monitor.id != selectedMonitorID) ids.push_back(monitor.id);
    }
    return ids;
}

bool RoutingConfig::playsRendererDirect(std::string_view monitorID) const {
    // When nothing is selected this comparison is false, so every active output counts as an
    // extra.
    if (selectedMonitorID == monitorID) return false;
    const Rovoruv* monitor = findMonitor(outputBus.monitors, monitorID);
    return monitor != nullptr && monitor->isActive && rendererIsPrimaryOnly(monitor->renderer);
}

std::vector<std::string> RoutingConfig::skippedProcessing(std::string_view monitorID) const {
    std::vector<std::string> skipped;
    const Rovoruv* monitor = findMonitor(outputBus.monitors, monitorID);
    // The primary output, an unknown id and an inactive output all report nothing skipped.
    if (selectedMonitorID == monitorID || monitor == nullptr || !monitor->isActive) return skipped;

    if (monitor->renderer == MonitorRenderer::appleSpatial) skipped.emplace_back("Apple Spatial");
    if (monitor->renderer == MonitorRenderer::fentoRoom) skipped.emplace_back("FENTO Room");
    // The downmix counts as skipped only for an output on a named interface that matches neither
    // the primary's interface nor the bus device. Example: with bus device "X" and a primary
    // without a UID, an extra on "Y" is listed, while an extra on "X" is not.
    if (monitor->renderer == MonitorRenderer::dolbyDownmix && monitor->deviceUID && !monitor->deviceUID->empty()) {
        const Rovoruv* primary = selectedMonitorID ? findMonitor(outputBus.monitors, *selectedMonitorID) : nullptr;
        std::optional<std::string> primaryUID = primary ? primary->deviceUID : std::nullopt;
        // A primary without its own device is taken to play on the bus device.
        if (!primaryUID && outputBus.device) primaryUID = outputBus.device->uid;
        const bool onBusDevice = outputBus.device && outputBus.device->uid == *monitor->deviceUID;
        if (monitor->deviceUID != primaryUID && !onBusDevice) skipped.emplace_back("Dolby fold (other interface)");
    }
    // These three flags are reported for any active extra output, whatever its renderer.
    if (monitor->bassManagement.enabled) skipped.emplace_back("Bass management");
    if (monitor->calibration.enabled) skipped.emplace_back("Calibration");
    if (monitor->headphone.enabled) skipped.emplace_back("Headphone EQ");
    return skipped;
}

void to_json(nlohmann::json& j, const RoutingConfig& config) {
    // selectedSourceID is always written, even when it is empty.
    j = nlohmann::json{
        {"inputBus", config.inputBus}, {"outputBus", config.outputBus}, {"selectedSourceID", config.selectedSourceID}};
    platform::json_access::writeIfPresent(j, "selectedMonitorID", config.selectedMonitorID);
}

void from_json(const nlohmann::json& j, RoutingConfig& config) {
    using namespace platform::json_access;
    asObject(j, "routing configuration");
    // Decodes into a fresh RoutingConfig and moves it in at the end. This is how config stays
    // unchanged when a required key throws.
    RoutingConfig c;
    c.inputBus = asRecord<InputBus>(require(j, "inputBus"), "inputBus");
    c.outputBus = asRecord<OutputBus>(require(j, "outputBus"), "outputBus");
    c.selectedSourceID = requireString(j, "selectedSourceID");
    c.selectedMonitorID = optionalString(j, "selectedMonitorID");
    config = std::move(c);
}

}  // namespace zevro
