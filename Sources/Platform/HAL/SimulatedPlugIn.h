#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Platform/HAL/HALTypes.h"

namespace zevro::platform::hal {

/// A custom property of a simulated driver plug-in, answered by code. Its
/// value travels as bytes (a dictionary as a binary property list). The
/// functions run under the hardware's lock and must not call back into it.
struct SimulatedPlugInProperty {
    /// Fills the current value; a non-zero status fails the read.
    std::function<Status(std::vector<std::uint8_t>& value)> read;
    /// Takes a written value; none makes the property read-only.
    std::function<Status(const std::vector<std::uint8_t>& value)> write;
};

/// A driver plug-in object, found by its bundle identifier.
struct SimulatedPlugIn {
    std::string bundleID;
    /// By selector, in the global scope on the main element.
    std::map<std::uint32_t, SimulatedPlugInProperty> properties;
};

}  // namespace zevro::platform::hal
