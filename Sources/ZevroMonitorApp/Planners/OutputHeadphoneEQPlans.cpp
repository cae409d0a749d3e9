/*
 * Decides, for each output, whether headphone correction can run on a physical stereo pair, and
 * builds the state the user interface compares. `configurations` walks the bus in order and gives
 * each first-seen id its settings, its ownership and a default "unavailable" entry. Ids that occur
 * exactly once then go through `place` to resolve device and offset. They go through `mainPair` or
 * `cuePair` to find the pair and owner identity, and through `onDevice` for both channels. Only
 * then is availability switched to the pair and a target appended. `processingIDs` extends the
 * bass-management set with headphone-enabled main outputs.
 */
#include "ZevroMonitorApp/Planners/OutputHeadphoneEQPlans.h"

#include <algorithm>

#include "ZevroMonitorApp/Model/IdentityText.h"
#include "ZevroMonitorApp/Model/OutputBinding.h"
#include "ZevroMonitorApp/Model/PluginSettings.h"
#include "ZevroMonitorApp/Model/RoutingConfig.h"
#include "ZevroMonitorApp/Planners/MainBassManagement.h"
#include "ZevroMonitorApp/Planners/PlannerLookups.h"

namespace zevro::OutputHeadphoneEQPlans {
namespace {

using Pair = std::pair<std::int64_t, std::int64_t>;

/// What every accepted output needs: its device, offset and width.
struct Placement {
    std::string uid;
    const AudioDeviceInfo* device = nullptr;
    std::int64_t offset = 0;
};

// The output's own UID is used, else the first bound device's. Exactly one bound and one available
// device must carry it, and the binding must give the output an offset.
std::optional<Placement> place(const Rovoruv& monitor, const Inputs& in) {
    const auto& bound = in.binding.devices;
    std::optional<std::string> uid = monitor.deviceUID;
    if (!uid && !bound.empty()) uid = bound.front().uid;
    uid = PlannerLookups::trueUID(uid);
    if (!uid || PlannerLookups::countWithUID(bound, *uid) != 1 ||
        PlannerLookups::countWithUID(in.available, *uid) != 1) {
        return std::nullopt;
    }
    const auto offset = in.binding.offset(monitor);
    if (!offset || in.quotaRejected.contains(monitor.id)) return std::nullopt;
    return Placement{*uid, PlannerLookups::firstWithUID(bound, *uid), *offset};
}

// The joint channel must be inside the route planner's owner table, owned by this output and
// active.
bool ownsLiveChannel(const Rovoruv& monitor, std::int64_t channel, const Inputs& in) {
    if (channel < 0 || channel >= static_cast<std::int64_t>(in.channelOwners.size())) return false;
    return in.channelOwners[static_cast<std::size_t>(channel)] == monitor.id && in.activeChannels.contains(channel);
}

// Only active outputs qualify. The availability pair is device-relative and is shifted by the
// device offset into joint space before the ownership checks.
std::optional<std::pair<std::string, Pair>> mainPair(const Rovoruv& monitor, const Placement& p, const Inputs& in) {
    const auto active = in.config.activeMonitorIDs();
    if (std::find(active.begin(), active.end(), monitor.id) == active.end()) return std::nullopt;
    auto identity = PluginSettings::mainProcessingIdentity(monitor, in.binding, in.available, in.epoch);
    if (!identity) return std::nullopt;
    const auto availability = HeadphoneEQIntegration::availability(&monitor, {}, p.device->outputChannels);
    if (!availability.pair()) return std::nullopt;
    const Pair pair{availability.pair()->first + p.offset, availability.pair()->second + p.offset};
    if (!ownsLiveChannel(monitor, pair.first, in) || !ownsLiveChannel(monitor, pair.second, in)) return std::nullopt;
    return std::pair{std::move(*identity), pair};
}

std::optional<std::pair<std::string, Pair>> cuePair(const Rovoruv& monitor, const Placement& p, const Inputs& in) {
    // k is the cue bus index of this output's role and also indexes `busEpochs`.
    const int k = *cueIndex(monitor.role);
    if (static_cast<std::size_t>(k) >= in.busEpochs.size()) return std::nullopt;
    // The routing engine must have accepted a cue pair for this output on this bus.
    const auto pair = std::find_if(in.pairs.begin(), in.pairs.end(), [&](const RoutingEngine::CuePair& c) {
        return c.monitorID == monitor.id && c.cueIndex == k;
    });
    if (pair == in.pairs.end()) return std::nullopt;
    const auto layout = SpeakerLayout::layout(monitor.layoutName);
    if (!layout || monitor.channelMap.size() != layout->speakers.size()) return std::nullopt;
    // The cue pair must sit exactly on the first L and R speakers. Example: offset 4 with L on 0
    // and R on 1 requires a left of 4 and a right of 5.
    const auto iL = PlannerLookups::firstLabelled(*layout, "L"), iR = PlannerLookups::firstLabelled(*layout, "R");
    if (!iL || !iR) return std::nullopt;
    if (pair->left != monitor.channelMap[*iL] + p.offset || pair->right != monitor.channelMap[*iR] + p.offset) {
        return std::nullopt;
    }
    const std::int64_t width = p.device->outputChannels;
    // The identity folds in the epochs, device, width, bus index and pair, so any change to them
    // yields a different identity.
    std::string identity = IdentityText::encode(
        {"CueHeadphone", IdentityText::number(in.epoch), IdentityText::number(in.busEpochs[static_cast<std::size_t>(k)]),
         monitor.id, p.uid, IdentityText::number(p.device->id), IdentityText::number(width), IdentityText::number(k),
         IdentityText::number(pair->left), IdentityText::number(pair->right)});
    return std::pair{std::move(identity), Pair{pair->left, pair->right}};
}

bool onDevice(std::int64_t channel, const Placement& p, const Inputs& in) {
    // The channel must be inside this device's span, within the binding's total and below the
    // engine's channel limit.
    return channel >= p.offset && channel < p.offset + p.device->outputChannels &&
           channel < in.binding.totalChannels() && channel < RoutingEngine::maxChannels;
}

// The profile key ties the owner identity to the profile's descriptors and its edited flag.
std::string profileKey(const std::string& ownerIdentity, const HeadphoneEQSettings& s) {
    const auto text = [](const std::optional<std::string>& value) { return value.value_or(""); };
    return IdentityText::encode({ownerIdentity, text(s.profileID), text(s.profileSource), text(s.profileForm),
                                 text(s.profileDetails), text(s.catalogDatasetSource), text(s.catalogDatasetVersion),
                                 IdentityText::flag(s.customEdited)});
}

}  // namespace

std::set<std::string> processingIDs(const RoutingConfig& config,
                                    const std::map<std::string, std::vector<AudioUnitInsert>>& racks) {
    std::set<std::string> ids = MainBassManagement::processingIDs(config, racks);
    for (const Rovoruv& monitor : config.outputBus.monitors) {
        if (monitor.role != MonitorRole::main || !monitor.headphone.enabled) continue;
        // Availability is asked with no device channel count, so the device is not checked here.
        if (HeadphoneEQIntegration::availability(&monitor, {}, std::nullopt).isAvailable()) ids.insert(monitor.id);
    }
    return ids;
}

Plan configurations(const Inputs& in) {
    Plan plan;
    const auto& monitors = in.config.outputBus.monitors;
    for (const Rovoruv& monitor : monitors) {
        // The first output with an id sets its settings, ownership and availability; later
        // duplicates are skipped.
        if (plan.settings.contains(monitor.id)) continue;
        plan.settings[monitor.id] = monitor.headphone;
        plan.ownership[monitor.id] =
            Ownership{monitor.role, monitor.layoutName, monitor.channelMap, monitor.deviceUID, monitor.isActive};
        plan.availability.insert_or_assign(monitor.id, HeadphoneEQAvailability::unavailable(unavailableReason));

        // An id that occurs more than once keeps its entries but stays unavailable and gets no
        // target.
        if (std::count_if(monitors.begin(), monitors.end(), [&](const Rovoruv& m) { return m.id == monitor.id; }) != 1) {
            continue;
        }
        const auto placement = place(monitor, in);
        if (!placement) continue;
        const auto owned = monitor.role == MonitorRole::main ? mainPair(monitor, *placement, in)
                                                             : cuePair(monitor, *placement, in);
        if (!owned) continue;
        const auto& [ownerIdentity, pair] = *owned;
        // A pair whose two channels coincide, or that leaves the device, is refused.
        if (pair.first == pair.second || !onDevice(pair.first, *placement, in) || !onDevice(pair.second, *placement, in)) {
            continue;
        }

        const HeadphoneEQSettings& s = monitor.headphone;
        plan.availability.insert_or_assign(monitor.id, HeadphoneEQAvailability::available(pair.first, pair.second));
        // The target is added whether or not the curve is enabled; `s.enabled` travels inside the
        // configuration.
        plan.targets.push_back(OutputHeadphoneEQTarget{
            monitor.id, ownerIdentity,
            HeadphoneEQConfig{s.enabled, pair.first, pair.second, s.preampDB, s.bands, profileKey(ownerIdentity, s)}});
    }
    return plan;
}

}  // namespace zevro::OutputHeadphoneEQPlans
