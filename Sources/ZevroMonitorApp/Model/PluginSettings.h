#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ZevroCore/Devices/AudioDeviceInfo.h"

namespace zevro {

struct OutputBinding;
struct Rovoruv;

/// Settings and identities of the plug-in racks.
struct PluginSettings {
    /// Writes each component as its UTF-8 byte count, a colon and the text,
    /// with nothing between components: {"Main", "3", "out-1"} → "4:Main1:35:out-1".
    static std::string ownerIdentity(const std::vector<std::string>& components);

    /// The state identity of a main output's processing on its bound device:
    /// it changes with the epoch, the output id, the device (UID, object id,
    /// output channels), the layout name and every channel-map entry. None
    /// when the output is no main output or its device, binding or channel
    /// map cannot be trusted.
    static std::optional<std::string> mainProcessingIdentity(const Rovoruv& monitor, const OutputBinding& binding,
                                                             const std::vector<AudioDeviceInfo>& available,
                                                             std::uint64_t epoch);
};

}  // namespace zevro
