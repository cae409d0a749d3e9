#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ZevroCore/Devices/AudioDeviceInfo.h"
#include "ZevroCore/Hosting/SourceAudioUnitTarget.h"
#include "ZevroMonitorApp/Planners/RoutingEngine.h"

namespace zevro {

struct InputBus;
struct RoutingConfig;

/// The capture-side plug-in chains of the sources: for each processed source
/// its inserts, the output channels it feeds with per-speaker weights, and
/// the stereo pair a binaural renderer of the selected output consumes.
namespace SourceAudioUnitPlans {

inline constexpr const char* unprocessableMessage =
    "Source AU requires a unique source, complete input layout and current input device. Its contribution is "
    "unavailable.";
inline constexpr const char* rendererMessage =
    "Source renderer requires an accepted stereo Main output. Its renderer contribution is unavailable.";
inline constexpr const char* satelliteMessage = "Source AU satellite processing is unavailable.";

struct Plan {
    /// Absent when no captured source has an insert; else one per processed source, in source order.
    std::optional<std::vector<SourceAudioUnitTarget>> targets;
    /// Source id → the message of a refused source, or of an unavailable renderer or extra-output feed.
    std::map<std::string, std::string> errors;
    /// Whether consumers may read the selected source unprocessed: it has no
    /// active insert (or no captured source has inserts).
    bool allowRawSourceConsumers = true;

    bool operator==(const Plan&) const = default;
};

struct Inputs {
    const RoutingConfig& config;
    const std::vector<AudioDeviceInfo>& available;
    /// The outputs the main route planner received, absolute channel maps.
    const std::vector<Rovoruv>& monitors;
    const RoutingEngine::MainRoutePlan& main;
    const RoutingEngine::MixSlotPlan& slots;
    /// The main route after the slot quota.
    const RoutingEngine::Channels& route;
    /// The live-channel mask.
    const std::vector<bool>& activeMask;
    int width = RoutingEngine::maxChannels;
    bool flipLR = false;
    const RoutingEngine::Profiles* profiles = nullptr;
    const std::set<std::string>& processingIDs;
    std::uint64_t epoch = 0;
    bool cueEnabled = false;
    /// Null: the downmix table resource.
    const DolbyDownmixTable::Table* table = nullptr;
};

/// The identity of a source's insert processing; none unless the source is
/// unique, its device present once with the same id and 1...64 inputs, and
/// its channel map complete for its layout and within the device.
std::optional<std::string> identity(const Source& source, const InputBus& bus,
                                    const std::vector<AudioDeviceInfo>& available, std::uint64_t epoch);

Plan make(const Inputs& inputs);

}  // namespace SourceAudioUnitPlans
}  // namespace zevro
