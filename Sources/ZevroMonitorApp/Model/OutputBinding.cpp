/*
 * Sums the bound devices' channel counts and finds where an output's device starts in the joint
 * channel space.
 */
#include "ZevroMonitorApp/Model/OutputBinding.h"

#include <algorithm>

#include "ZevroMonitorApp/Model/Rovoruv.h"

namespace zevro {

std::int64_t OutputBinding::totalChannels() const {
    std::int64_t total = 0;
    // Devices of 2 and -1 channels total 2.
    for (const AudioDeviceInfo& device : devices) total += std::max(device.outputChannels, 0);
    return total;
}

std::optional<std::int64_t> OutputBinding::offset(const Rovoruv& monitor) const {
    // An unpinned output starts at channel 0. A pinned UID missing from `offsets` yields none,
    // even when devices are bound.
    if (!monitor.deviceUID) return 0;
    const auto it = offsets.find(*monitor.deviceUID);
    if (it == offsets.end()) return std::nullopt;
    return it->second;
}

}  // namespace zevro
