#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ZevroCore/Devices/DeviceClock.h"

namespace zevro {

/// Which of source and sink is clock master when no master UID is set.
enum class ClockMaster { sink, source };
std::string_view toString(ClockMaster master);
std::optional<ClockMaster> clockMasterFromString(std::string_view text);

/// The clock settings of the monitor engine, applied before every start.
struct DeviceClockPreferences {
    std::optional<std::int64_t> preferredBufferFrames;
    std::optional<double> preferredSampleRate;
    ClockMaster clockMaster = ClockMaster::sink;
    std::optional<std::string> clockMasterUID;  // an empty string counts as none
    std::optional<std::uint32_t> preferredHardwareClockSource;
    bool operator==(const DeviceClockPreferences&) const = default;
};

/// The devices' actual values at the end of the last apply, and its result.
struct DeviceClockReport {
    std::optional<std::int64_t> sourceBufferFrames;
    std::optional<std::int64_t> sinkBufferFrames;
    std::optional<double> sourceSampleRate;
    std::optional<double> sinkSampleRate;
    DeviceClock::ApplyReport details;

    static DeviceClockReport from(const DeviceClock::ApplyReport& result);
    bool operator==(const DeviceClockReport&) const = default;
};

/// Applies the preferences to the source and sink devices through the
/// hardware. Throws AudioSystemError::notFound, before touching any device,
/// when either id is not in the current device list. Otherwise hands the
/// report to `store` (which keeps it under the caller's lock) and, when the
/// apply failed, throws AudioSystemError::notFound with its summary.
void applyDeviceClockPreferences(const DeviceClockPreferences& preferences, std::uint32_t sourceID,
                                 std::uint32_t sinkID, const std::function<void(const DeviceClockReport&)>& store);

}  // namespace zevro
