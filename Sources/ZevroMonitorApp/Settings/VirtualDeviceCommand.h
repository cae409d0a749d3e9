#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "Platform/AudioUnits/PropertyList.h"

namespace zevro {

/// A device-management command for the companion driver.
struct VirtualDeviceCommand {
    struct Create {
        std::string name;
        std::int64_t channels = 0;
        std::string uid;
        bool operator==(const Create&) const = default;
    };
    struct Delete {
        std::string uid;
        bool operator==(const Delete&) const = default;
    };
    struct DeleteAll {
        bool operator==(const DeleteAll&) const = default;
    };

    std::variant<Create, Delete, DeleteAll> value;

    static VirtualDeviceCommand create(std::string name, std::int64_t channels, std::string uid);
    static VirtualDeviceCommand deleteDevice(std::string uid);
    static VirtualDeviceCommand deleteAll();

    /// The property-list form the driver takes: {"operation": "create",
    /// "name", "channels", "uid"}, {"operation": "delete", "uid"} or
    /// {"operation": "deleteAll"}.
    platform::PropertyListValue dictionary() const;

    bool operator==(const VirtualDeviceCommand&) const = default;
};

}  // namespace zevro
