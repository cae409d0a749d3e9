#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zevro {

/// One extra output lane as the controller last saw it.
struct SatelliteStatus {
    std::uint32_t deviceID = 0;
    std::string deviceName;
    std::int64_t channels = 0;
    std::vector<std::int64_t> route;
    std::uint64_t framesWrittenToSink = 0;
    std::uint64_t nonZeroFrames = 0;
    std::uint64_t underruns = 0;
    std::uint64_t ringOverruns = 0;
    bool operator==(const SatelliteStatus&) const = default;
};

}  // namespace zevro
