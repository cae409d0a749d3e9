#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ZevroCore/Devices/AudioDeviceInfo.h"
#include "ZevroCore/Hosting/AudioUnitInsert.h"
#include "ZevroMonitorApp/Cue/TalkbackState.h"
#include "ZevroMonitorApp/Model/OutputBinding.h"
#include "ZevroMonitorApp/Model/RoutingConfig.h"
#include "ZevroMonitorApp/Planners/RoutingEngine.h"
#include "ZevroMonitorApp/Remote/HeadTrackerFormat.h"

namespace zevro {

class SystemAudioAccess;

/// The immutable copy of the model that crosses from the main thread to the
/// engine queue: the routing, the device list, the main-section controls,
/// the cue epochs, the renderer profiles, the output racks and talkback.
struct RoutingSnapshot {
    RoutingConfig config;
    std::vector<AudioDeviceInfo> allDevices;
    bool flipLR = false;
    std::uint8_t foldMode = 0;
    bool phaseL = false;
    bool phaseR = false;
    /// Whether the pass plans and publishes the cue mixes; off in every
    /// snapshot of normal operation.
    bool cueEnabled = false;
    std::uint64_t cueGeneration = 0;
    std::vector<std::uint64_t> cueBusGenerations{0, 0, 0, 0};
    std::optional<RoutingEngine::Profiles> rendererProfiles;
    std::map<std::string, std::vector<AudioUnitInsert>> outputPluginRacks;
    std::vector<std::uint64_t> cueAudioUnitEpochs{0, 0, 0, 0};
    TalkbackState talkbackConfig;
    /// The head-tracker preferences, so the pass reads no main-thread state.
    std::int64_t headTrackerPort = 0;
    HeadTrackerFormat headTrackerFormat = HeadTrackerFormat::automatic;

    /// The first source with the selected id.
    std::optional<Source> selectedSource() const;
    /// The first output with the selected id; none without a selection.
    std::optional<Rovoruv> selectedMonitor() const;
    /// `allDevices`, or the system's list when the snapshot holds none.
    std::vector<AudioDeviceInfo> devicesOrEnumerated(SystemAudioAccess& system) const;
    OutputBinding outputBinding(SystemAudioAccess& system) const;

    bool operator==(const RoutingSnapshot&) const = default;
};

}  // namespace zevro
