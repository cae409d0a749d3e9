#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "ZevroMonitorApp/Bridge/EngineBridge.h"
#include "ZevroMonitorApp/Planners/MainBassManagement.h"
#include "ZevroMonitorApp/Planners/OutputHeadphoneEQPlans.h"
#include "ZevroMonitorApp/Planners/SourceAudioUnitPlans.h"

namespace zevro {

/// The working values one routing pass hands from its planning half to its
/// publication half. Local to one pass on the engine queue.
struct EngineBridge::Plan {
    Source source;
    Rovoruv monitor;
    OutputBinding binding;
    Rovoruv primary;
    std::vector<Rovoruv> monitors;
    std::vector<Rovoruv> cueMonitors;
    RoutingEngine::MainRoutePlan main;
    RoutingEngine::MixSlotPlan mix;
    std::vector<RoutingEngine::CuePair> pairs;
    std::array<std::int64_t, 64> route{};
    std::array<bool, 64> mask{};
    std::array<std::int64_t, 64> ownerIndex{};
    std::array<bool, 64> cuePairMask{};
    std::map<std::int64_t, Rovoruv> cueChannelOwners;
    std::vector<ActiveConflict> conflicts;
    RoutingEngine::ChannelOwners ownerIDs;
    std::vector<AudioDeviceInfo> available;
    std::vector<OutputAudioUnitTarget> cueAudioUnitTargets;
    std::vector<OutputBassManagementTarget> cueBassManagementTargets;
    MainAudioUnitPlan mainAudioUnitPlan;
    MainBassManagement::Plan mainBassManagementPlan;
    std::set<std::int64_t> soloSubChannels;
    OutputHeadphoneEQPlans::Plan headphonePlan;
    SourceAudioUnitPlans::Plan sourcePlan;
    std::optional<std::vector<SourceAudioUnitTarget>> sourceTargets;
    std::vector<OutputLatencyTarget> latencyTargets;
    std::int64_t inputChannels = 64;
    std::int64_t outputChannels = 64;
    double renderRate = 0;
    std::int64_t renderChannels = 0;
    double captureRate = 0;
};

/// The channels the main plan routes or the primary claims.
std::set<std::int64_t> activeChannels(const RoutingEngine::MainRoutePlan& main);

/// The mix slots in the engine's form.
std::vector<MonitorController::MixSlot> engineSlots(const RoutingEngine::MixSlotPlan& mix);

/// A channel index usable in a 64-entry table.
inline bool inTable(std::int64_t channel) { return channel >= 0 && channel < 64; }

/// The layout of that name, else the stereo pair every planner falls back on.
const SpeakerLayout& layoutOrStereo(const std::string& name, std::optional<SpeakerLayout>& storage);

/// The first speaker with that label; none when there is none.
std::optional<std::size_t> speakerIndex(const SpeakerLayout& layout, std::string_view label);

}  // namespace zevro
