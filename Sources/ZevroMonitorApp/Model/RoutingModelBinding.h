#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ZevroCore/Devices/AudioDeviceInfo.h"
#include "ZevroMonitorApp/Model/OutputBinding.h"
#include "ZevroMonitorApp/Model/SatellitePlanEntry.h"

namespace zevro {

struct OutputBus;
struct RoutingConfig;
struct Rovoruv;

/// Rules of the routing model that resolve which devices the outputs play
/// on: pure functions of their arguments that never touch hardware.
/// `RoutingModel` derives from this so they read as its own.
namespace RoutingModelBinding {
    /// Without a `MultiOutputSpec` (or with a derived one) the selected
    /// output's pinned device, else the bus device; with one the user chose, its
    /// devices in order, then the pinned devices of every output of the bus.
    OutputBinding resolveOutputBinding(const OutputBus& bus, const std::vector<AudioDeviceInfo>& available,
                                              const std::optional<std::string>& selectedMonitorID);

    /// `monitor` with every assigned channel-map entry and Sub channel moved up by `offset`.
    Rovoruv absolute(const Rovoruv& monitor, std::int64_t offset);

    /// The bus outputs that can play in the binding's joint channel space,
    /// converted to it; the others are left out.
    std::vector<Rovoruv> absoluteMonitors(const OutputBus& bus, const OutputBinding& binding);

    /// Active outputs on present devices outside the main output (`sinkUIDs`),
    /// at most three devices; on each device the first output to claim a
    /// channel keeps it.
    std::vector<SatellitePlanEntry> satellitePlan(const RoutingConfig& config,
                                                         const std::vector<AudioDeviceInfo>& available,
                                                         const std::set<std::string>& sinkUIDs, bool flipLR);

    /// Drops a derived `MultiOutputSpec`, making the first bound device the
    /// bus device. True when the configuration changed.
    bool syncDerivedMultiOutput(RoutingConfig& config, const std::vector<AudioDeviceInfo>& available);
}  // namespace RoutingModelBinding

}  // namespace zevro
