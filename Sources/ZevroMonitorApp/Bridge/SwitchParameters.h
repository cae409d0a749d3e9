#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ZevroCore/Devices/AudioDeviceInfo.h"
#include "ZevroCore/Devices/DeviceClock.h"
#include "ZevroCore/Hosting/AudioUnitRackConfiguration.h"
#include "ZevroCore/Transport/SatelliteLane.h"
#include "ZevroMonitorApp/Bridge/EngineBridge.h"
#include "ZevroMonitorApp/Bridge/RoutingSnapshot.h"
#include "ZevroMonitorApp/Model/MultiOutputSpec.h"

namespace zevro {

/// Everything an engine switch takes from the main thread when it commits:
/// the engine queue reads these and the controller, never the live model.
struct EngineBridge::SwitchParameters {
    std::int64_t generation = 0;
    std::optional<AudioDeviceInfo> input;
    std::optional<AudioDeviceInfo> output;
    std::optional<MultiOutputSpec> multiOutput;
    /// The multi-output members present at the commit, in the order the
    /// multi-output setting lists them.
    std::vector<AudioDeviceInfo> members;
    RoutingSnapshot snapshot;
    float volumeDB = 0;
    float dimDB = 0;
    float talkbackLevelDB = 0;
    std::int64_t talkbackChannel = 0;
    DeviceClock::Configuration clock{std::nullopt, false, std::nullopt, std::nullopt, std::nullopt};
    AudioUnitRackConfiguration outputPlugins;
    std::vector<SatelliteSpec> satellites;
    bool physicalSink = false;
    bool engineWasRunning = false;
    /// Whether a successful start may release CUT.
    bool releaseDecision = false;
    bool rescue = false;
    std::function<void()> fakeStart;
    std::function<void()> fakeStop;
    std::function<void(const std::string&)> fakeLifecycle;
};

/// The refusal a start reports when the engine did not start at all.
inline EngineBridge::StartError notRunningStartError() {
    return {MonitorControllerError::Case::notRunning, MonitorControllerError::notRunning().what()};
}

}  // namespace zevro
