/*
 * Turns stored clock preferences into a DeviceClock::apply call on the hardware and into a
 * DeviceClockReport. applyDeviceClockPreferences looks up the source and sink IDs in a fresh
 * device enumeration, builds a Configuration, and runs apply with Access::hal. It then passes the
 * converted report to store and throws when the run failed. ClockMaster names convert to and from
 * text through one table.
 */
#include "ZevroCore/Devices/DeviceClockPreferences.h"

#include <algorithm>
#include <array>
#include <utility>

#include "ZevroCore/Devices/AudioSystem.h"
#include "ZevroCore/Devices/AudioSystemError.h"

namespace zevro {
namespace {

constexpr std::array<std::pair<ClockMaster, std::string_view>, 2> kClockMasterNames{{
    {ClockMaster::sink, "sink"},
    {ClockMaster::source, "source"},
}};

}  // namespace

std::string_view toString(ClockMaster master) {
    for (const auto& [value, name] : kClockMasterNames) {
        if (value == master) return name;
    }
    // Only reached for a value outside the two enumerators.
    return "sink";
}

std::optional<ClockMaster> clockMasterFromString(std::string_view text) {
    for (const auto& [value, name] : kClockMasterNames) {
        if (name == text) return value;
    }
    return std::nullopt;
}

// Source values come from the input snapshot and sink values from the output snapshot; a missing
// snapshot leaves its pair absent, and the full result is kept in details.
DeviceClockReport DeviceClockReport::from(const DeviceClock::ApplyReport& result) {
    DeviceClockReport report;
    if (result.input) {
        report.sourceBufferFrames = result.input->buffer;
        report.sourceSampleRate = result.input->rate;
    }
    if (result.output) {
        report.sinkBufferFrames = result.output->buffer;
        report.sinkSampleRate = result.output->rate;
    }
    report.details = result;
    return report;
}

void applyDeviceClockPreferences(const DeviceClockPreferences& preferences, std::uint32_t sourceID,
                                 std::uint32_t sinkID, const std::function<void(const DeviceClockReport&)>& store) {
    const auto devices = AudioSystem::enumerationSnapshot().devices;
    const auto withID = [&](std::uint32_t id) {
        return std::find_if(devices.begin(), devices.end(), [id](const AudioDeviceInfo& device) { return device.id == id; });
    };
    const auto source = withID(sourceID);
    const auto sink = withID(sinkID);
    // Throws before any hardware write, and before store is called, when either ID is missing from
    // the enumeration.
    if (source == devices.end() || sink == devices.end()) {
        throw AudioSystemError::notFound("Input or output disappeared before applying audio settings");
    }
    // A source clockMaster makes the input the master whenever no UID is given.
    const DeviceClock::Configuration configuration(preferences.clockMasterUID,
                                                   preferences.clockMaster == ClockMaster::source,
                                                   preferences.preferredSampleRate, preferences.preferredBufferFrames,
                                                   preferences.preferredHardwareClockSource);
    const auto result = DeviceClock::apply(configuration, *source, *sink, devices, DeviceClock::Access::hal());
    store(DeviceClockReport::from(result));
    // store runs first, so a failed run's report, including any rollback result, is saved before
    // the error carries the joined messages.
    if (!result.success) throw AudioSystemError::notFound(result.summary());
}

}  // namespace zevro
