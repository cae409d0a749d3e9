#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zevro {

/// One loopback device of the companion driver, as the driver lists it.
struct VirtualDeviceRecord {
    std::string uid;
    std::string name;
    std::int64_t channels = 0;
    /// Some application is using the device.
    bool inUse = false;

    bool operator==(const VirtualDeviceRecord&) const = default;
};

/// The driver's device list, in its order, and how many devices it may hold.
struct VirtualDeviceSnapshot {
    std::vector<VirtualDeviceRecord> records;
    std::int64_t maximum = 0;

    bool operator==(const VirtualDeviceSnapshot&) const = default;
};

}  // namespace zevro
