#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace zevro {

/// One audio device as the rest of the system holds it.
struct AudioDeviceInfo {
    std::uint32_t id = 0;  // HAL object id, valid in this process while the device exists
    std::string uid;       // persistent identifier; "?" when unreadable
    std::string name;      // "?" when unreadable
    int inputChannels = 0;
    int outputChannels = 0;

    /// Aggregates made by the platform carry UIDs beginning "aggld://".
    bool isAggregate() const;

    bool operator==(const AudioDeviceInfo&) const = default;
};

/// Keys "id", "uid", "name", "inputChannels", "outputChannels"; all required
/// when reading. Decoding throws platform::JsonShapeError.
void to_json(nlohmann::json& j, const AudioDeviceInfo& device);
void from_json(const nlohmann::json& j, AudioDeviceInfo& device);

}  // namespace zevro
