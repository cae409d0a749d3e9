#pragma once

#include <string>
#include <vector>

#include "ZevroCore/Devices/AudioDeviceInfo.h"

namespace zevro {

/// Active outputs that play on one present device outside the main output.
struct SatellitePlanEntry {
    AudioDeviceInfo device;
    /// One entry per output channel of the device: the capture channel, or -1 for silence.
    std::vector<int> route;
    /// Outputs served on this device, in the order of the active outputs.
    std::vector<std::string> monitorIDs;

    bool operator==(const SatellitePlanEntry&) const = default;
};

}  // namespace zevro
