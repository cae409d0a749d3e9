/*
 * Answers lookups from the snapshot's own config copy, so the engine queue never reads the live
 * model. It resolves the selected source and output by id, and the output binding against the
 * device list the snapshot carries.
 */
#include "ZevroMonitorApp/Bridge/RoutingSnapshot.h"

#include <algorithm>

#include "ZevroMonitorApp/Bridge/SystemAudioAccess.h"
#include "ZevroMonitorApp/Model/RoutingModelBinding.h"

namespace zevro {

std::optional<Source> RoutingSnapshot::selectedSource() const {
    const auto& sources = config.inputBus.sources;
    const auto found = std::find_if(sources.begin(), sources.end(),
                                    [&](const Source& s) { return s.id == config.selectedSourceID; });
    // An id that matches no source yields none; a match is returned as a copy.
    if (found == sources.end()) return std::nullopt;
    return *found;
}

std::optional<Rovoruv> RoutingSnapshot::selectedMonitor() const {
    // Without a selected id the list is not searched.
    if (!config.selectedMonitorID) return std::nullopt;
    const auto& monitors = config.outputBus.monitors;
    const auto found = std::find_if(monitors.begin(), monitors.end(),
                                    [&](const Rovoruv& m) { return m.id == *config.selectedMonitorID; });
    if (found == monitors.end()) return std::nullopt;
    return *found;
}

std::vector<AudioDeviceInfo> RoutingSnapshot::devicesOrEnumerated(SystemAudioAccess& system) const {
    // An empty list counts as not captured, so the system is enumerated, including for a snapshot
    // taken when there truly were no devices.
    return allDevices.empty() ? system.enumerate() : allDevices;
}

OutputBinding RoutingSnapshot::outputBinding(SystemAudioAccess& system) const {
    // The binding depends on the selected output id as well as on the bus and the devices.
    return RoutingModelBinding::resolveOutputBinding(config.outputBus, devicesOrEnumerated(system),
                                                     config.selectedMonitorID);
}

}  // namespace zevro
