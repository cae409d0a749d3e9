/*
 * Builds latency targets for each main and cue output branch. `make` plans every distinct channel
 * owner with `addMain`, then every cue pair with `addCue`. A branch that can be placed on exactly
 * one device is split into an FX target for channels an output plug-in target processes and a dry
 * target for the rest. A branch that cannot be placed becomes one refused target with NaN latency.
 * Identity strings encode epochs, device and device-relative channels. `addingRoomIntrinsic` and
 * `addingSpatialIntrinsic` run afterwards to set the renderer's intrinsic delay on the primary
 * output's main branches.
 */
#include "ZevroMonitorApp/Planners/OutputLatencyPlans.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "Platform/Foundation/EnumTable.h"
#include "ZevroMonitorApp/Model/IdentityText.h"
#include "ZevroMonitorApp/Model/OutputBinding.h"
#include "ZevroMonitorApp/Model/RoutingConfig.h"
#include "ZevroMonitorApp/Planners/PlannerLookups.h"

namespace zevro::OutputLatencyPlans {
namespace {

using Domain = OutputLatencyTarget::Domain;
using Channels = std::vector<std::int64_t>;
// Marks an unknown latency, both for refused branches and for an intrinsic delay that cannot be
// relied on.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/// The device a branch plays on, when exactly one present and one bound device has its UID.
struct Placement {
    std::string uid;
    const AudioDeviceInfo* device = nullptr;
    std::int64_t offset = 0;
};

// Requires an offset for the UID, exactly one available and one bound device with it, and every
// channel inside the device. Example: offset 8 on a 2-channel device accepts 8 and 9 but refuses
// 10.
std::optional<Placement> place(const std::string& uid, const Channels& channels, const Inputs& in) {
    if (uid.empty() || uid == "?") return std::nullopt;
    const auto offset = in.binding.offsets.find(uid);
    if (offset == in.binding.offsets.end()) return std::nullopt;
    if (PlannerLookups::countWithUID(in.available, uid) != 1 ||
        PlannerLookups::countWithUID(in.binding.devices, uid) != 1) {
        return std::nullopt;
    }
    const AudioDeviceInfo* device = PlannerLookups::firstWithUID(in.binding.devices, uid);
    const std::int64_t o = offset->second;
    const bool onDevice =
        std::all_of(channels.begin(), channels.end(), [&](std::int64_t c) { return c >= o && c - o < device->outputChannels; });
    if (!onDevice) return std::nullopt;
    return Placement{uid, device, o};
}

// Refused branches keep their channels with NaN latency in the dry domain and carry no plug-in id.
void addRefused(std::vector<OutputLatencyTarget>& out, const std::string& base, const std::string& id,
                const Channels& channels) {
    out.push_back(OutputLatencyTarget{base + ":refused", "refused:" + id, channels, kNaN, 0.0, std::nullopt,
                                      Domain::dry, std::nullopt});
}

void addBranchPair(std::vector<OutputLatencyTarget>& out, const std::string& base, const std::string& identity,
                   const Channels& channels, const OutputAudioUnitTarget* fx, Domain domain) {
    // A channel is wet only when the plug-in target lists it. Empty halves produce no target, and
    // `fx` is dereferenced only when `wet` is non-empty, which needs `fx` non-null.
    Channels wet, dry;
    for (const std::int64_t c : channels) {
        const bool processed = fx != nullptr && std::find(fx->channels.begin(), fx->channels.end(), c) != fx->channels.end();
        (processed ? wet : dry).push_back(c);
    }
    if (!wet.empty()) {
        out.push_back(OutputLatencyTarget{base + ":FX", identity + ":FX", wet, 0.0, 0.0, std::nullopt, domain, fx->id});
    }
    if (!dry.empty()) {
        out.push_back(OutputLatencyTarget{base + ":dry", identity + ":dry", dry, 0.0, 0.0, std::nullopt, Domain::dry,
                                          std::nullopt});
    }
}

const OutputAudioUnitTarget* firstWithID(const std::vector<OutputAudioUnitTarget>& targets, const std::string& id) {
    const auto it = std::find_if(targets.begin(), targets.end(), [&](const OutputAudioUnitTarget& t) { return t.id == id; });
    return it == targets.end() ? nullptr : &*it;
}

/// The renderer counts only on the selected output.
void appendRenderer(std::vector<std::string>& parts, const Rovoruv& monitor, const RoutingConfig& config) {
    parts.emplace_back("Renderer");
    // Outputs that are not selected encode renderer none, so their renderer settings do not change
    // their identity.
    const MonitorRenderer renderer =
        config.selectedMonitorID == monitor.id ? monitor.renderer : MonitorRenderer::none;
    parts.emplace_back(platform::toString(renderer));
    if (renderer == MonitorRenderer::appleSpatial) {
        const SpatialOptions o = monitor.spatial.toSpatialOptions();
        parts.push_back(IdentityText::number(static_cast<int>(o.preset)));
        parts.push_back(IdentityText::number(o.reverbRoomType));
        parts.push_back(IdentityText::number(static_cast<std::uint32_t>(o.outputType)));
        parts.push_back(IdentityText::flag(o.headTracking));
        parts.push_back(IdentityText::number(static_cast<int>(o.personalized)));
        parts.push_back(IdentityText::number(o.gainDB));
    } else if (renderer == MonitorRenderer::fentoRoom) {
        parts.push_back(monitor.room.hrtfPath);
    }
}

// Joint channels that this id owns and that are active, over the shorter of the two tables.
// Assigned Sub channels from the id's bass-management target are added too. The set leaves them
// sorted and unique.
Channels mainChannels(const std::string& id, const Inputs& in) {
    std::set<std::int64_t> channels;
    for (std::size_t c = 0; c < in.owners.size() && c < in.active.size(); ++c) {
        if (in.owners[c] == id && in.active[c]) channels.insert(static_cast<std::int64_t>(c));
    }
    const auto bm = std::find_if(in.mainBM.begin(), in.mainBM.end(),
                                 [&](const OutputBassManagementTarget& t) { return t.id == id; });
    if (bm != in.mainBM.end()) {
        for (const BMSubConfig& sub : bm->configuration.subs) {
            if (sub.outCh >= 0) channels.insert(sub.outCh);
        }
    }
    return Channels(channels.begin(), channels.end());
}

void addMain(std::vector<OutputLatencyTarget>& out, const std::string& id, const Inputs& in) {
    const Channels channels = mainChannels(id, in);
    if (channels.empty()) return;
    const std::string base = "M:" + id;
    const auto& monitors = in.config.outputBus.monitors;
    const Rovoruv* monitor = nullptr;
    std::size_t matches = 0;
    // The first main-role match is kept while counting continues, so a duplicated id ends up
    // refused.
    for (const Rovoruv& m : monitors) {
        if (m.id != id || m.role != MonitorRole::main) continue;
        if (matches++ == 0) monitor = &m;
    }
    std::optional<Placement> placement;
    if (matches == 1) {
        // Without its own UID the output uses the first bound device. With neither, the UID is
        // empty and `place` refuses it.
        std::string uid = monitor->deviceUID.value_or(in.binding.devices.empty() ? "" : in.binding.devices.front().uid);
        placement = place(uid, channels, in);
    }
    if (!placement || placement->offset < 0) {
        addRefused(out, base, id, channels);
        return;
    }
    const AudioDeviceInfo& device = *placement->device;
    std::vector<std::string> parts{"Main",
                                   IdentityText::number(in.epoch),
                                   id,
                                   placement->uid,
                                   IdentityText::number(device.id),
                                   IdentityText::number(device.outputChannels),
                                   monitor->layoutName};
    // Channels enter the identity relative to the device.
    for (const std::int64_t c : channels) parts.push_back(IdentityText::number(c - placement->offset));
    appendRenderer(parts, *monitor, in.config);
    addBranchPair(out, base, IdentityText::encode(parts), channels, firstWithID(in.mainFX, id), Domain::main);
}

void addCue(std::vector<OutputLatencyTarget>& out, const RoutingEngine::CuePair& pair, const Inputs& in) {
    const std::string base = "C:" + pair.monitorID;
    std::vector<const Rovoruv*> matching;
    for (const Rovoruv& m : in.config.outputBus.monitors) {
        if (m.id == pair.monitorID && cueIndex(m.role) == pair.cueIndex) matching.push_back(&m);
    }
    std::string uid;
    if (matching.size() == 1) {
        const auto& busDevice = in.config.outputBus.device;
        // Cue outputs without their own UID fall back to the output bus device.
        uid = matching.front()->deviceUID.value_or(busDevice ? busDevice->uid : "");
    }
    const Channels channels = pair.channels();
    const auto placement = place(uid, channels, in);
    if (!placement) {
        addRefused(out, base, pair.monitorID, channels);
        return;
    }
    const auto index = static_cast<std::size_t>(pair.cueIndex);
    // An out-of-range cue index encodes bus epoch 0 instead of failing.
    const std::uint64_t busEpoch = pair.cueIndex >= 0 && index < in.busEpochs.size() ? in.busEpochs[index] : 0;
    std::vector<std::string> parts{"Cue",           IdentityText::number(in.epoch), IdentityText::number(busEpoch),
                                   pair.monitorID,  placement->uid,                 IdentityText::number(placement->device->id)};
    for (const std::int64_t c : channels) parts.push_back(IdentityText::number(c - placement->offset));
    addBranchPair(out, base, IdentityText::encode(parts), channels, firstWithID(in.cueFX, pair.monitorID), Domain::cue);
}

/// Replaces the intrinsic delay of the primary's branches. `trusted` is the
/// renderer's delay when its own conditions hold; the slots must be two
/// distinct channels of those branches and the timing prepared at the running rate.
std::vector<OutputLatencyTarget> withIntrinsic(std::vector<OutputLatencyTarget> targets, const std::string& primaryID,
                                               std::int64_t lSlot, std::int64_t rSlot,
                                               std::optional<double> timingRate, std::optional<double> trusted,
                                               double sampleRate) {
    // The primary's branches are its FX and dry targets from `addMain`.
    const std::string fx = "M:" + primaryID + ":FX", dry = "M:" + primaryID + ":dry";
    const auto isPrimary = [&](const OutputLatencyTarget& t) { return t.id == fx || t.id == dry; };
    std::set<std::int64_t> channels;
    for (const OutputLatencyTarget& t : targets) {
        if (isPrimary(t)) channels.insert(t.channels.begin(), t.channels.end());
    }
    // The renderer's slots must be two different channels, both among the primary's branch
    // channels.
    const bool slotsUsable = lSlot != rSlot && channels.contains(lSlot) && channels.contains(rSlot);
    // The timing must have been prepared at the running rate and a trusted delay must exist;
    // otherwise the intrinsic delay becomes NaN.
    const bool timingUsable = timingRate && *timingRate == sampleRate && trusted;
    const double intrinsic = slotsUsable && timingUsable ? *trusted : kNaN;
    for (OutputLatencyTarget& t : targets) {
        if (!isPrimary(t)) continue;
        // The old intrinsic delay is swapped for the new one. Example: 0.010 s with an old
        // intrinsic of 0 and a new one of 0.005 gives 0.015. A NaN intrinsic makes the latency
        // NaN.
        t.latencySeconds = t.latencySeconds - t.intrinsicLatencySeconds + intrinsic;
        t.intrinsicLatencySeconds = intrinsic;
        t.intrinsicSampleRate = timingRate;
    }
    return targets;
}

}  // namespace

// Main targets come in sorted id order from the set, then cue targets in the order of `in.cues`.
std::vector<OutputLatencyTarget> make(const Inputs& in) {
    std::vector<OutputLatencyTarget> out;
    std::set<std::string> ids;
    for (const auto& owner : in.owners) {
        if (owner) ids.insert(*owner);
    }
    for (const std::string& id : ids) addMain(out, id, in);
    for (const RoutingEngine::CuePair& pair : in.cues) addCue(out, pair, in);
    return out;
}

std::vector<OutputLatencyTarget> addingRoomIntrinsic(const std::vector<OutputLatencyTarget>& targets,
                                                     const std::string& primaryID, const RoomState& room,
                                                     const std::optional<RoomTiming>& preparedTiming,
                                                     double sampleRate) {
    // Targets pass through unchanged unless room rendering is both enabled and configured.
    if (!room.enabled || !room.configured) return targets;
    std::optional<double> rate, trusted;
    if (preparedTiming) {
        rate = preparedTiming->sampleRate;
        // The delay is trusted only when the prepared frame count equals `roomLatencyFrames`, and
        // is converted at the running rate; 480 frames at 48000 Hz would give 0.01 s.
        if (preparedTiming->latencyFrames == roomLatencyFrames) trusted = static_cast<double>(roomLatencyFrames) / sampleRate;
    }
    return withIntrinsic(targets, primaryID, room.lSlot, room.rSlot, rate, trusted, sampleRate);
}

std::vector<OutputLatencyTarget> addingSpatialIntrinsic(const std::vector<OutputLatencyTarget>& targets,
                                                        const std::string& primaryID, const SpatialState& spatial,
                                                        const std::optional<SpatialTiming>& preparedTiming,
                                                        double sampleRate) {
    // Targets pass through unchanged unless spatial rendering is configured.
    if (!spatial.configured) return targets;
    std::optional<double> rate, trusted;
    if (preparedTiming) {
        rate = preparedTiming->sampleRate;
        // The prepared timing's latency is taken as the trusted delay, in seconds as given.
        trusted = preparedTiming->latencySeconds;
    }
    return withIntrinsic(targets, primaryID, spatial.lSlot, spatial.rSlot, rate, trusted, sampleRate);
}

}  // namespace zevro::OutputLatencyPlans
