#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ZevroCore/Devices/AudioDeviceInfo.h"

namespace zevro {

struct Rovoruv;

/// The present devices the main output plays on, joined into one channel
/// space in this order, and the configured devices that are absent.
struct OutputBinding {
    std::vector<AudioDeviceInfo> devices;
    /// Device UID → first channel of that device in the joint space.
    std::map<std::string, std::int64_t> offsets;
    std::vector<std::string> missingUIDs;

    bool needsAggregate() const { return devices.size() > 1; }
    /// Sum of the devices' output channels, a negative count counting as 0.
    std::int64_t totalChannels() const;
    /// 0 for an output without a pinned device; its device's offset when
    /// bound; none otherwise.
    std::optional<std::int64_t> offset(const Rovoruv& monitor) const;

    bool operator==(const OutputBinding&) const = default;
};

}  // namespace zevro
