#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "ZevroCore/Devices/AudioDeviceInfo.h"
#include "ZevroMonitorApp/Model/Rovoruv.h"
#include "ZevroMonitorApp/Model/Source.h"
#include "ZevroMonitorApp/Scenes/Scene.h"

namespace zevro {

/// Fixture records and probes the inline cases share.
namespace SelfCheckFixtures {

/// One two-channel physical output per number of `first`...`last`: id
/// 100 + i, uid "device_phys_" + i, name "Physical Output " + i.
std::vector<AudioDeviceInfo> physicalOutputs(int first, int last);

/// The pagination source of index `index` ("s_" + index, "Source A"…, on
/// channels 2i and 2i + 1 of a "2.0" layout).
Source makeSource(int index);
/// The pagination output of index `index` ("m_" + index, "Rovoruv A"…).
Rovoruv makeMonitor(int index);

/// Every field a scene store keeps, its time of saving aside.
bool sceneFieldsMatch(const Scene& a, const Scene& b);

/// A file's modification time and size; both absent when they cannot be read.
struct FileAttributes {
    std::optional<std::filesystem::file_time_type> modified;
    std::optional<std::uintmax_t> size;
    bool operator==(const FileAttributes&) const = default;
};
FileAttributes attributes(const std::filesystem::path& file);

}  // namespace SelfCheckFixtures
}  // namespace zevro
