/*
 * Short constructors for devices, outputs, sources and channel maps. Each display name is the id
 * followed by " name".
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ZevroCore/Devices/AudioDeviceInfo.h"
#include "ZevroMonitorApp/Model/RoutingConfig.h"
#include "ZevroMonitorApp/Model/Rovoruv.h"
#include "ZevroMonitorApp/Model/Source.h"

namespace zevro::testing_support {

// The arguments run outputs before inputs, while AudioDeviceInfo takes {id, uid, name, inputs,
// outputs}.
inline AudioDeviceInfo device(std::string uid, int outputs, int inputs = 0, std::uint32_t id = 0) {
    return AudioDeviceInfo{id, uid, uid + " name", inputs, outputs};
}

// The output starts with no device UID and the main role unless the caller gives others.
inline Rovoruv output(std::string id, std::string layout, std::vector<std::int64_t> map,
                      std::optional<std::string> deviceUID = std::nullopt, MonitorRole role = MonitorRole::main) {
    Rovoruv monitor(id, id + " name", std::move(layout), std::move(map));
    monitor.deviceUID = std::move(deviceUID);
    monitor.role = role;
    return monitor;
}

inline Source source(std::string id, std::string layout, std::vector<std::int64_t> map) {
    return Source(id, id + " name", std::move(layout), std::move(map));
}

// Returns count consecutive channels from first, so channels(12, 3) gives {12, 13, 14}. A count of
// zero or less gives an empty map.
inline std::vector<std::int64_t> channels(std::int64_t first, std::int64_t count) {
    std::vector<std::int64_t> map;
    for (std::int64_t c = first; c < first + count; ++c) map.push_back(c);
    return map;
}

}  // namespace zevro::testing_support
