#pragma once

#include <optional>
#include <string>

#include "Platform/AudioEngine/AudioIONode.h"
#include "Platform/HAL/HALTypes.h"

namespace zevro {

/// Binding an engine's input or output node to a device through its I/O
/// unit's current-device property, shared by the render and capture sides.
struct NodeBinding final {
    /// The status of setting the device; none when the node has no unit.
    static std::optional<platform::hal::Status> bind(platform::AudioIONode& node, platform::hal::ObjectID device);
    /// None when the node has no unit or the property cannot be read.
    static std::optional<platform::hal::ObjectID> currentDeviceID(platform::AudioIONode& node);
    /// "node=<description> dev=<id>", where a refused bind happened.
    static std::string where(const platform::AudioIONode& node, platform::hal::ObjectID device);
};

}  // namespace zevro
