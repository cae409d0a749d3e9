/*
 * Builds the fixture records the inline self-check cases share: numbered two-channel physical
 * outputs, stereo sources and outputs placed pairwise on channels, a scene comparison that leaves
 * out the save time, and a file probe that survives unreadable files. Each builder derives names,
 * ids and channels only from its index, so equal indexes always give equal records.
 */
#include "ZevroMonitorApp/SelfCheck/SelfCheckFixtures.h"

#include <string>

namespace zevro::SelfCheckFixtures {
namespace {

// Index 0 gives "A" and 2 gives "C"; only indexes 0 to 25 stay within the capital letters.
std::string letter(int index) { return std::string(1, static_cast<char>('A' + index)); }

// Index 3 gives channels {6, 7}; the arithmetic is done in 64 bits.
std::vector<std::int64_t> stereoPair(int index) { return {2 * std::int64_t{index}, 2 * std::int64_t{index} + 1}; }

}  // namespace

std::vector<AudioDeviceInfo> physicalOutputs(int first, int last) {
    std::vector<AudioDeviceInfo> devices;
    for (int i = first; i <= last; ++i) {
        // Ids are offset by 100, so physicalOutputs(1, 2) yields ids 101 and 102; first greater
        // than last yields an empty list.
        devices.push_back(AudioDeviceInfo{static_cast<std::uint32_t>(i + 100), "device_phys_" + std::to_string(i),
                                          "Physical Output " + std::to_string(i), 0, 2});
    }
    return devices;
}

Source makeSource(int index) {
    return Source("s_" + std::to_string(index), "Source " + letter(index), "2.0", stereoPair(index));
}

Rovoruv makeMonitor(int index) {
    return Rovoruv("m_" + std::to_string(index), "Rovoruv " + letter(index), "2.0", stereoPair(index));
}

bool sceneFieldsMatch(const Scene& a, const Scene& b) {
    return a.name == b.name && a.routing == b.routing && a.main.foldMode == b.main.foldMode &&
           a.main.flipLR == b.main.flipLR && a.main.phaseL == b.main.phaseL && a.main.phaseR == b.main.phaseR &&
           a.main.dimDB == b.main.dimDB && a.main.refs == b.main.refs && a.lufsPlatform == b.lufsPlatform &&
           a.lufsMeterOn == b.lufsMeterOn && a.layoutName == b.layoutName && a.volumeDB == b.volumeDB;
}

FileAttributes attributes(const std::filesystem::path& file) {
    FileAttributes result;
    std::error_code error;
    const auto modified = std::filesystem::last_write_time(file, error);
    // One error code serves both reads, and each call sets or clears it; a failed read leaves its
    // field empty instead of throwing.
    if (!error) result.modified = modified;
    const auto size = std::filesystem::file_size(file, error);
    if (!error) result.size = size;
    return result;
}

}  // namespace zevro::SelfCheckFixtures
