#pragma once

#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ZevroCore/Devices/AudioDeviceInfo.h"
#include "ZevroMonitorApp/Model/Source.h"

namespace zevro {

/// The input side: the shared capture device and the sources in display order.
struct InputBus {
    /// The device of every source that names none of its own.
    std::optional<AudioDeviceInfo> device;
    std::vector<Source> sources;

    /// The source's own device, else the bus device.
    std::optional<AudioDeviceInfo> deviceFor(const Source& source) const;
    /// Sources whose effective device has the bus device's UID; with no bus
    /// device, the sources without a device of their own.
    std::vector<Source> capturedSources() const;
    /// Gives every source without a device of its own the bus device.
    void pinLegacyDevices();

    bool operator==(const InputBus&) const = default;
};

/// "sources" required; "device" written only when present.
void to_json(nlohmann::json& j, const InputBus& bus);
void from_json(const nlohmann::json& j, InputBus& bus);

}  // namespace zevro
