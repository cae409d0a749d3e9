#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ZevroCore/DSP/OutputHeadphoneEQTargets.h"
#include "ZevroCore/Devices/AudioDeviceInfo.h"
#include "ZevroCore/Hosting/AudioUnitInsert.h"
#include "ZevroMonitorApp/Model/HeadphoneEQIntegration.h"
#include "ZevroMonitorApp/Model/HeadphoneEQSettings.h"
#include "ZevroMonitorApp/Model/MonitorRole.h"
#include "ZevroMonitorApp/Planners/RoutingEngine.h"

namespace zevro {

struct OutputBinding;
struct RoutingConfig;

/// Which outputs get headphone correction from the engine, on which physical
/// pair, and what the user interface compares the plan against.
namespace OutputHeadphoneEQPlans {

inline constexpr const char* unavailableReason = "No complete active physical headphone pair";

/// An output's physical identity when planned.
struct Ownership {
    MonitorRole role = MonitorRole::main;
    std::string layout;
    /// Device-relative.
    std::vector<std::int64_t> channels;
    std::optional<std::string> deviceUID;
    bool active = false;

    bool operator==(const Ownership&) const = default;
};

struct Plan {
    /// One per accepted output, in bus order.
    std::vector<OutputHeadphoneEQTarget> targets;
    /// One entry per distinct output id.
    std::map<std::string, HeadphoneEQAvailability> availability;
    std::map<std::string, HeadphoneEQSettings> settings;
    std::map<std::string, Ownership> ownership;

    bool operator==(const Plan&) const = default;
};

struct Inputs {
    /// Device-relative channel maps.
    const RoutingConfig& config;
    const OutputBinding& binding;
    const std::vector<AudioDeviceInfo>& available;
    /// The main route plan's channel owners.
    const RoutingEngine::ChannelOwners& channelOwners;
    /// Live or primary-claimed channels, less those of refused main plug-in chains.
    const std::set<std::int64_t>& activeChannels;
    const std::set<std::string>& quotaRejected;
    /// Accepted cue pairs while cue programme is enabled, else none.
    const std::vector<RoutingEngine::CuePair>& pairs;
    std::uint64_t epoch = 0;
    /// Plug-in epochs of cue buses A to D.
    std::vector<std::uint64_t> busEpochs{};
};

/// Outputs with active output processing: a non-empty rack, bass management
/// on a main output, or an enabled headphone curve on an available main output.
std::set<std::string> processingIDs(const RoutingConfig& config,
                                    const std::map<std::string, std::vector<AudioUnitInsert>>& racks);

/// A target for every output that owns a complete, active physical stereo
/// pair; a disabled curve still gets its target, with `enabled` false.
Plan configurations(const Inputs& inputs);

}  // namespace OutputHeadphoneEQPlans
}  // namespace zevro
