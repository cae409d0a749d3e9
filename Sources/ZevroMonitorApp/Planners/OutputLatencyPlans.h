#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ZevroCore/DSP/OutputBassManagementTargets.h"
#include "ZevroCore/DSP/OutputLatencyTarget.h"
#include "ZevroCore/Devices/AudioDeviceInfo.h"
#include "ZevroCore/Hosting/OutputAudioUnitTarget.h"
#include "ZevroMonitorApp/Planners/RoutingEngine.h"

namespace zevro {

struct OutputBinding;
struct RoutingConfig;

/// The latency branches of the playing outputs for output latency alignment:
/// per output the channels through its plug-in rack ("FX") and the others
/// ("dry"). The planners compute no delay; the engine fills in the plug-in
/// latency. A branch that cannot be trusted carries NaN, which the engine refuses.
namespace OutputLatencyPlans {

struct Inputs {
    const RoutingConfig& config;
    const OutputBinding& binding;
    const std::vector<AudioDeviceInfo>& available;
    /// The main route plan's channel owners.
    const RoutingEngine::ChannelOwners& owners;
    /// The live-channel mask.
    const std::vector<bool>& active;
    const std::vector<OutputBassManagementTarget>& mainBM;
    /// Accepted cue pairs; none while cue programme is off.
    const std::vector<RoutingEngine::CuePair>& cues;
    const std::vector<OutputAudioUnitTarget>& mainFX;
    const std::vector<OutputAudioUnitTarget>& cueFX;
    std::uint64_t epoch = 0;
    std::vector<std::uint64_t> busEpochs{};
};

/// The room renderer as the controller reports it.
struct RoomState {
    std::int64_t lSlot = 0;
    std::int64_t rSlot = 1;
    bool enabled = false;
    bool configured = false;
};
struct RoomTiming {
    double sampleRate = 0;
    std::int64_t latencyFrames = 0;
};
/// The platform spatial renderer as the controller reports it.
struct SpatialState {
    std::int64_t lSlot = 0;
    std::int64_t rSlot = 1;
    bool configured = false;
    std::uint64_t failures = 0;
};
struct SpatialTiming {
    double sampleRate = 0;
    double latencySeconds = 0;
};

/// The room renderer's fixed delay.
inline constexpr std::int64_t roomLatencyFrames = 512;

/// Main branches in ascending id order, then cue branches in pair order.
std::vector<OutputLatencyTarget> make(const Inputs& inputs);

/// The primary's branches with the room renderer's delay as their intrinsic
/// latency (replacing any earlier one); NaN when the delay cannot be trusted.
/// Unchanged unless the room is enabled and configured.
std::vector<OutputLatencyTarget> addingRoomIntrinsic(const std::vector<OutputLatencyTarget>& targets,
                                                     const std::string& primaryID, const RoomState& room,
                                                     const std::optional<RoomTiming>& preparedTiming,
                                                     double sampleRate);
/// The same for the spatial renderer, whose delay is what it reports.
std::vector<OutputLatencyTarget> addingSpatialIntrinsic(const std::vector<OutputLatencyTarget>& targets,
                                                        const std::string& primaryID, const SpatialState& spatial,
                                                        const std::optional<SpatialTiming>& preparedTiming,
                                                        double sampleRate);

}  // namespace OutputLatencyPlans
}  // namespace zevro
