/*
 * Reads and writes the current-device property of a node's I/O unit, in global scope at element 0,
 * as a 32-bit value. It also formats the node and device for reports. A node without a unit yields
 * no result rather than a status.
 */
#include "ZevroCore/Transport/NodeBinding.h"

namespace zevro {

using platform::AudioIOUnit;

std::optional<platform::hal::Status> NodeBinding::bind(platform::AudioIONode& node, platform::hal::ObjectID device) {
    AudioIOUnit* unit = node.audioUnit();
    if (!unit) return std::nullopt;
    const std::uint32_t value = device;
    return unit->setProperty(AudioIOUnit::kPropertyCurrentDevice, AudioIOUnit::kScopeGlobal, 0, &value, sizeof value);
}

std::optional<platform::hal::ObjectID> NodeBinding::currentDeviceID(platform::AudioIONode& node) {
    AudioIOUnit* unit = node.audioUnit();
    if (!unit) return std::nullopt;
    std::uint32_t value = 0;
    std::uint32_t size = sizeof value;
    // Any non-zero status yields none, so a read failure looks the same as a missing unit.
    if (unit->getProperty(AudioIOUnit::kPropertyCurrentDevice, AudioIOUnit::kScopeGlobal, 0, &value, size) != 0) {
        return std::nullopt;
    }
    return value;
}

std::string NodeBinding::where(const platform::AudioIONode& node, platform::hal::ObjectID device) {
    return "node=" + node.description() + " dev=" + std::to_string(device);
}

}  // namespace zevro
