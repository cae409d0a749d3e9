#pragma once

#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/HAL/HALTypes.h"
#include "Platform/HAL/SimulatedDevice.h"

namespace zevro::platform::hal {

/// A set of devices with the system's default devices.
struct SimulatedStudio {
    std::vector<SimulatedDevice> devices;
    ObjectID defaultOutputDevice = kObjectUnknown;
    ObjectID defaultInputDevice = kObjectUnknown;
    bool operator==(const SimulatedStudio&) const = default;
};

/// Keys "devices", "defaultOutputDevice", "defaultInputDevice".
void from_json(const nlohmann::json& j, SimulatedStudio& studio);

}  // namespace zevro::platform::hal
