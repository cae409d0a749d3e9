#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ZevroCore/Devices/AudioDeviceInfo.h"
#include "ZevroCore/Hosting/AudioUnitInsert.h"
#include "ZevroCore/DSP/OutputBassManagementTargets.h"
#include "ZevroMonitorApp/Model/MonitorBassManagement.h"

namespace zevro {

struct OutputBinding;
struct RoutingConfig;
struct Rovoruv;
struct Source;

/// Turns the bass-management settings of main outputs into engine plans and
/// keeps those settings consistent. Side-effect free; a main output whose
/// settings cannot be realised safely is left out with a message so that its
/// speakers play full range rather than a wrong Sub feed.
namespace MainBassManagement {

inline constexpr const char* bypassMessage =
    "Bass management is bypassed (speakers play full range): two Subs share an output, a Sub uses a speaker "
    "channel, or the output binding is incomplete. Check the Sub outputs.";

struct Plan {
    /// One per bass-managed main output that passed every check, in the order of the active outputs.
    std::vector<OutputBassManagementTarget> targets;
    /// Joint-space channels of assigned Subs off their output's LFE channels.
    std::set<std::int64_t> subChannels;
    /// Joint-space channels of assigned Subs on one of their output's LFE channels.
    std::set<std::int64_t> lfeSubChannels;
    /// Output id → the bypass message, for each bass-managed main output left out.
    std::map<std::string, std::string> errors;

    bool operator==(const Plan&) const = default;
};

struct PlanInputs {
    const RoutingConfig& config;
    const Source& source;  // the selected source
    const OutputBinding& binding;
    const std::vector<AudioDeviceInfo>& available;
    /// Per joint-space channel: the output the route planner gave it.
    const std::vector<std::optional<std::string>>& channelOwners;
    const std::set<std::int64_t>& activeChannels;
    /// Outputs whose downmix got no mix slots.
    const std::set<std::string>& quotaRejected;
    bool flipLR = false;
    std::uint64_t epoch = 0;
};

/// The engine's form of one speaker's crossover.
BMChannelConfig channelConfig(const BMChannelSetting& setting, bool isLFE, float lfeSendDB);

/// Flag k: Sub slot k is assigned; slot 0 alone when none is.
std::array<bool, 4> defaultSendFlags(const MonitorBassManagement& settings);
/// High-passed speakers get the default sends when no speaker sends anywhere.
MonitorBassManagement withDefaultSends(const MonitorBassManagement& settings, const Rovoruv& monitor);
/// Applies `withDefaultSends` to every output; returns the names of the changed ones in bus order.
std::vector<std::string> migrateDefaultSends(RoutingConfig& config);
/// At least one setting per channel-map entry, new ones from the layout's defaults. Never shortens.
std::vector<BMChannelSetting> paddedChannels(const std::vector<BMChannelSetting>& channels, const Rovoruv& monitor);
/// Channels (relative to the output's device) of the speakers on the LFE layer.
std::set<std::int64_t> lfeLocalChannels(const Rovoruv& monitor);
/// For switching bass management on: padded channels, and slot 0 on the
/// lowest LFE channel when no Sub is assigned.
MonitorBassManagement preparedForEnable(const MonitorBassManagement& settings, const Rovoruv& monitor);
/// Channel-map entries a Sub may not use: all but the LFE channels.
std::vector<std::int64_t> subBlockedChannels(const Rovoruv& monitor);
/// Outputs with main-path processing: a non-empty rack, or a bass-managed main output.
std::set<std::string> processingIDs(const RoutingConfig& config,
                                    const std::map<std::string, std::vector<AudioUnitInsert>>& racks);
Plan configurations(const PlanInputs& inputs);

}  // namespace MainBassManagement
}  // namespace zevro
