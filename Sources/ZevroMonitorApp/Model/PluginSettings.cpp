/*
 * Builds the text identities of plug-in rack owners, chiefly the identity a main output's
 * processing state is kept under. mainProcessingIdentity runs a chain of checks on the output, its
 * binding and the available devices, and returns none at the first one that fails. Only then does
 * it encode the epoch, ids, device data, layout name and channel map through IdentityText, so
 * equal inputs always give equal text.
 */
#include "ZevroMonitorApp/Model/PluginSettings.h"

#include <algorithm>
#include <set>

#include "ZevroMonitorApp/Model/IdentityText.h"
#include "ZevroMonitorApp/Model/OutputBinding.h"
#include "ZevroMonitorApp/Model/Rovoruv.h"

namespace zevro {
namespace {

// Upper bound on the joint channel space, on one device's output channels and on the channel-map
// length.
constexpr std::int64_t kMaxChannels = 64;

}  // namespace

std::string PluginSettings::ownerIdentity(const std::vector<std::string>& components) {
    return IdentityText::encode(components);
}

std::optional<std::string> PluginSettings::mainProcessingIdentity(const Rovoruv& monitor, const OutputBinding& binding,
                                                                  const std::vector<AudioDeviceInfo>& available,
                                                                  std::uint64_t epoch) {
    if (monitor.role != MonitorRole::main || monitor.id.empty()) return std::nullopt;
    const std::int64_t total = binding.totalChannels();
    if (total < 1 || total > kMaxChannels) return std::nullopt;

    std::string uid;
    // The output's pinned UID is used first, else the first bound device's.
    if (monitor.deviceUID) {
        uid = *monitor.deviceUID;
    } else if (!binding.devices.empty()) {
        uid = binding.devices.front().uid;
    } else {
        return std::nullopt;
    }
    // An empty UID or the text "?" yields none.
    if (uid.empty() || uid == "?") return std::nullopt;
    const auto hasUID = [&](const AudioDeviceInfo& d) { return d.uid == uid; };
    // The UID must occur exactly once among the available devices and once among the bound
    // devices, so a duplicate or absent device gives none rather than an arbitrary pick.
    if (std::count_if(available.begin(), available.end(), hasUID) != 1) return std::nullopt;
    if (std::count_if(binding.devices.begin(), binding.devices.end(), hasUID) != 1) return std::nullopt;
    // The count check above guarantees that find_if finds a match.
    const AudioDeviceInfo& device = *std::find_if(binding.devices.begin(), binding.devices.end(), hasUID);
    if (device.outputChannels < 1 || device.outputChannels > kMaxChannels) return std::nullopt;

    const auto offset = binding.offset(monitor);
    if (!offset || *offset < 0) return std::nullopt;
    const auto& map = monitor.channelMap;
    if (map.empty() || map.size() > static_cast<std::size_t>(kMaxChannels)) return std::nullopt;
    // Duplicate entries are rejected: {0, 1, 1} gives a set of two against a map of three.
    if (std::set<std::int64_t>(map.begin(), map.end()).size() != map.size()) return std::nullopt;
    for (const std::int64_t channel : map) {
        // Each entry must lie inside the device and, shifted by the offset, inside the joint
        // space. With offset 2, total 4 and a 4-channel device, channel 1 passes (2 + 1 < 4) but
        // channel 2 fails.
        if (channel < 0 || channel >= device.outputChannels || *offset + channel >= total) return std::nullopt;
    }

    // The component order is fixed, and every number goes through IdentityText, so the same values
    // always encode to the same identity.
    std::vector<std::string> components{"Main",
                                        IdentityText::number(epoch),
                                        monitor.id,
                                        uid,
                                        IdentityText::number(device.id),
                                        IdentityText::number(device.outputChannels),
                                        monitor.layoutName};
    for (const std::int64_t channel : map) components.push_back(IdentityText::number(channel));
    return ownerIdentity(components);
}

}  // namespace zevro
