/*
 * Works out, from a routing snapshot, two things an engine start needs: the highest source channel
 * the capture has to supply, and the main audio unit plan. Both begin with prepare(), which picks
 * the selected source and monitor, resolves the output binding and the monitor's offset in it, and
 * turns the configured monitors into absolute ones. planMainAndSlots then builds the main route
 * plan and, after it, the mix slots. The order matters because the slots take the main plan's
 * channel owner IDs. intendedSourceRequirement flattens the slots into arrays, and for two-speaker
 * monitors it also counts the room or spatial bed channels.
 */
#include <algorithm>

#include "ZevroMonitorApp/Bridge/RoutingPassPlan.h"
#include "ZevroMonitorApp/Model/RoutingModelBinding.h"

namespace zevro {
namespace {

/// What both start computations take from a snapshot; none when the start
/// has nothing to plan for.
struct StartPreparation {
    Source source;
    Rovoruv primary;
    std::vector<Rovoruv> monitors;
    OutputBinding binding;
    std::vector<AudioDeviceInfo> devices;
    // Used when the input bus has no device; otherwise it is the device's input channel count.
    std::int64_t inputChannels = 64;
    // Always replaced by binding.totalChannels(); intendedSourceRequirementForStart falls back
    // again when that total is zero or less.
    std::int64_t outputChannels = 64;
    std::vector<std::string> activeMonitorIDs;
    std::set<std::string> processingMonitorIDs;
};

// Returns nullopt when the snapshot has no selected source or monitor, or when the resolved
// binding gives the monitor no offset. With keepCues false, every monitor whose role is not main
// is dropped from monitors. primary is set first, so it stays even when it is not main, and both
// callers then check its role.
std::optional<StartPreparation> prepare(const RoutingSnapshot& snapshot, bool keepCues, SystemAudioAccess& system) {
    const auto source = snapshot.selectedSource();
    const auto monitor = snapshot.selectedMonitor();
    if (!source || !monitor) return std::nullopt;
    StartPreparation p;
    p.source = *source;
    p.devices = snapshot.devicesOrEnumerated(system);
    const RoutingConfig& config = snapshot.config;
    p.binding = RoutingModelBinding::resolveOutputBinding(config.outputBus, p.devices, config.selectedMonitorID);
    // An absent offset means the selected monitor has no place in this binding, so there is
    // nothing to route.
    const auto offset = p.binding.offset(*monitor);
    if (!offset) return std::nullopt;
    p.primary = RoutingModelBinding::absolute(*monitor, *offset);
    p.monitors = RoutingModelBinding::absoluteMonitors(config.outputBus, p.binding);
    if (!keepCues) std::erase_if(p.monitors, [](const Rovoruv& m) { return m.role != MonitorRole::main; });
    p.inputChannels = config.inputBus.device ? config.inputBus.device->inputChannels : 64;
    p.outputChannels = p.binding.totalChannels();
    p.activeMonitorIDs = config.activeMonitorIDs();
    p.processingMonitorIDs = OutputHeadphoneEQPlans::processingIDs(config, snapshot.outputPluginRacks);
    return p;
}

struct MainAndSlots {
    RoutingEngine::MainRoutePlan main;
    RoutingEngine::MixSlotPlan slots;
};

/// The main route plan and the mix slots a start plans with.
MainAndSlots planMainAndSlots(const Source& source, const Rovoruv& primary, const std::vector<Rovoruv>& monitors,
                              const std::vector<Source>& sources, const RoutingConfig& selection,
                              const std::vector<std::string>& active, std::int64_t inputChannels,
                              std::int64_t outputChannels, bool flipLR, const RoutingEngine::Profiles* profiles,
                              const std::set<std::string>& processing) {
    // Lets buildMixSlotsDetailed always get a non-null profiles pointer when the caller passes
    // nullptr.
    static const RoutingEngine::Profiles noProfiles;
    const int inputs = static_cast<int>(inputChannels);
    const int outputs = static_cast<int>(outputChannels);
    MainAndSlots r;
    r.main = RoutingEngine::buildMainRoutePlan({.source = source,
                                                .primary = primary,
                                                .monitors = monitors,
                                                .activeMonitorIDs = active,
                                                .inputChannels = inputs,
                                                .outputChannels = outputs,
                                                .flipLR = flipLR,
                                                .processingMonitorIDs = processing});
    // Built after the main plan so it receives main's channelOwnerIDs. No monitor IDs are passed
    // as rejected here.
    r.slots = RoutingEngine::buildMixSlotsDetailed({.sources = sources,
                                                    .monitors = monitors,
                                                    .inputChannels = inputs,
                                                    .outputChannels = outputs,
                                                    .selectedSourceID = selection.selectedSourceID,
                                                    .selectedMonitorID = selection.selectedMonitorID,
                                                    .activeMonitorIDs = active,
                                                    .flipLR = flipLR,
                                                    .channelOwnerIDs = r.main.channelOwnerIDs(),
                                                    .rejectedMonitorIDs = {},
                                                    .profiles = profiles ? profiles : &noProfiles});
    return r;
}

}  // namespace

// Gives one entry per label in the layout's bed channel order, mapped through the source's
// channelMap. An entry is -1 when the layout is unknown, the label is not in it, or the index
// falls past the map. Example: the bed order has three labels and channelMap is {4, 5}; a label at
// index 2 yields -1, so the result could be {4, 5, -1}.
std::vector<std::int64_t> EngineBridge::spatialBedChannels(const Source& source) {
    std::vector<std::int64_t> channels;
    const auto layout = SpeakerLayout::layout(source.layoutName);
    for (const std::string& label : SpeakerLayout::bedChannelOrder(source.layoutName)) {
        const auto index = layout ? speakerIndex(*layout, label) : std::nullopt;
        channels.push_back(index && *index < source.channelMap.size() ? source.channelMap[*index] : -1);
    }
    return channels;
}

// Produces one RoomSpeaker per layout speaker, in layout order. Azimuth changes sign, so a speaker
// at 30 degrees gives -30. The top layer gets 45 degrees of elevation and every other layer gets
// 0. sourceChannel is -1 where channelMap is shorter than the layout.
std::vector<RoomSpeaker> EngineBridge::roomSpeakers(const std::vector<Speaker>& sourceLayout,
                                                    const std::vector<std::int64_t>& channelMap) {
    std::vector<RoomSpeaker> speakers;
    for (std::size_t i = 0; i < sourceLayout.size(); ++i) {
        const Speaker& s = sourceLayout[i];
        RoomSpeaker r;
        r.azimuthDeg = static_cast<float>(-s.azimuth);
        r.elevationDeg = s.layer == SpeakerLayer::top ? 45.0f : 0.0f;
        r.sourceChannel = i < channelMap.size() ? channelMap[i] : -1;
        r.isLFE = s.layer == SpeakerLayer::lfe;
        speakers.push_back(r);
    }
    return speakers;
}

std::optional<CaptureChannelMapping::SourceRequirement> EngineBridge::intendedSourceRequirementForStart(
    const RoutingSnapshot& snapshot, bool cueAndTalkbackEnabled, SystemAudioAccess& system) {
    // cueAndTalkbackEnabled doubles as keepCues, so with it off only main-role monitors reach the
    // planner.
    auto p = prepare(snapshot, cueAndTalkbackEnabled, system);
    if (!p) return std::nullopt;
    // When the binding reports no output channels, the output bus device's count is used, or 64
    // when there is no device.
    if (p->outputChannels <= 0) {
        const auto& device = snapshot.config.outputBus.device;
        p->outputChannels = device ? device->outputChannels : 64;
    }
    const RoutingConfig& config = snapshot.config;
    return intendedSourceRequirement({.source = p->source,
                                      .monitor = p->primary,
                                      .sources = config.inputBus.capturedSources(),
                                      .monitors = p->monitors,
                                      .selectedSourceID = config.selectedSourceID,
                                      .selectedMonitorID = config.selectedMonitorID,
                                      .inputChannels = p->inputChannels,
                                      .outputChannels = p->outputChannels,
                                      .flipLR = snapshot.flipLR,
                                      .activeMonitorIDs = p->activeMonitorIDs,
                                      .cueAndTalkbackEnabled = cueAndTalkbackEnabled,
                                      .profiles = snapshot.rendererProfiles ? &*snapshot.rendererProfiles : nullptr,
                                      .processingMonitorIDs = p->processingMonitorIDs});
}

// A primary monitor whose role is not main needs nothing from the source. Without explicit active
// IDs, the list is the primary first, then every other monitor flagged isActive. Example: primary
// A, with monitors A (active), B (active) and C (inactive), gives {A, B}.
CaptureChannelMapping::SourceRequirement EngineBridge::intendedSourceRequirement(const RequirementInputs& in) {
    if (in.monitor.role != MonitorRole::main) return CaptureChannelMapping::SourceRequirement::none();
    std::vector<std::string> active;
    if (in.activeMonitorIDs) {
        active = *in.activeMonitorIDs;
    } else {
        active.push_back(in.monitor.id);
        for (const Rovoruv& m : in.monitors) {
            if (m.isActive && m.id != in.monitor.id) active.push_back(m.id);
        }
    }
    std::vector<Rovoruv> monitors = in.monitors;
    // Filtered here too, because callers of this method may pass cue monitors.
    if (!in.cueAndTalkbackEnabled) std::erase_if(monitors, [](const Rovoruv& m) { return m.role != MonitorRole::main; });
    // Only the two selection IDs are filled; planMainAndSlots reads nothing else from it.
    RoutingConfig selection;
    selection.selectedSourceID = in.selectedSourceID;
    selection.selectedMonitorID = in.selectedMonitorID;
    const auto [main, slots] = planMainAndSlots(in.source, in.monitor, monitors, in.sources, selection, active,
                                                in.inputChannels, in.outputChannels, in.flipLR, in.profiles,
                                                in.processingMonitorIDs);
    // The route left after the slot quota is applied, copied into 64-bit entries for the capture
    // mapping call.
    const auto routed = RoutingEngine::routeAfterSlotQuota(main, slots);
    const std::vector<std::int64_t> route(routed.begin(), routed.end());

    const std::size_t n = slots.slots.size();
    // Both arrays are sized for at least one slot. Coefficients sit 64 floats per slot: with n = 3
    // there are 192 floats, and slot 1 starts at offset 64.
    std::vector<std::int64_t> slotOut(std::max<std::size_t>(n, 1), -1);
    std::vector<float> coeff(std::max<std::size_t>(n, 1) * 64, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        slotOut[i] = slots.slots[i].outCh;
        std::copy(slots.slots[i].coeff.begin(), slots.slots[i].coeff.end(), coeff.begin() + static_cast<std::ptrdiff_t>(i * 64));
    }

    // -1 means the room or spatial renderer adds no channel requirement.
    std::int64_t roomHighest = -1;
    std::int64_t spatialHighest = -1;
    std::optional<SpeakerLayout> primaryStorage;
    // Only a primary monitor whose layout (or stereo fallback) has exactly two speakers is checked
    // for a room or spatial renderer.
    if (layoutOrStereo(in.monitor.layoutName, primaryStorage).speakers.size() == 2) {
        if (in.monitor.renderer == MonitorRenderer::fentoRoom) {
            std::optional<SpeakerLayout> sourceStorage;
            const auto speakers =
                roomSpeakers(layoutOrStereo(in.source.layoutName, sourceStorage).speakers, in.source.channelMap);
            for (const RoomSpeaker& s : speakers) roomHighest = std::max(roomHighest, s.sourceChannel);
        } else if (in.monitor.renderer == MonitorRenderer::appleSpatial &&
                   SpeakerLayout::audioChannelLayoutTag(in.source.layoutName)) {
            for (const std::int64_t c : spatialBedChannels(in.source)) spatialHighest = std::max(spatialHighest, c);
        }
    }
    // Clamped to at least 1, then to the route length and 64. Example: 0 output channels with a
    // 16-entry route gives 1; 12 outputs with a 16-entry route gives 12.
    const std::int64_t renderChannels =
        std::min<std::int64_t>({std::max<std::int64_t>(in.outputChannels, 1), static_cast<std::int64_t>(route.size()), 64});
    // With no slots, null pointers are passed instead of the one-slot placeholder arrays.
    return CaptureChannelMapping::highestRequiredSourceIndex(route.data(), renderChannels, n > 0 ? slotOut.data() : nullptr,
                                                             n > 0 ? coeff.data() : nullptr, static_cast<std::int64_t>(n),
                                                             64, spatialHighest, roomHighest);
}

// Keeps cue monitors according to snapshot.cueEnabled, and returns an empty plan when preparation
// fails or the primary is not main. Unlike the source requirement, it does not fall back when
// there are zero output channels.
MainAudioUnitPlan EngineBridge::intendedMainAudioUnitPlanForStart(const RoutingSnapshot& snapshot) {
    const auto p = prepare(snapshot, snapshot.cueEnabled, *system_);
    if (!p || p->primary.role != MonitorRole::main) return {};
    const RoutingConfig& config = snapshot.config;
    const auto [main, slots] = planMainAndSlots(
        p->source, p->primary, p->monitors, config.inputBus.capturedSources(), config, p->activeMonitorIDs,
        p->inputChannels, p->outputChannels, snapshot.flipLR,
        snapshot.rendererProfiles ? &*snapshot.rendererProfiles : nullptr, p->processingMonitorIDs);
    // The snapshot's full device list is used, or the binding's devices when that list is empty.
    const std::vector<AudioDeviceInfo> available = snapshot.allDevices.empty() ? p->binding.devices : snapshot.allDevices;
    return seams_->mainAudioUnitPlan({config, p->binding, available, main.channelOwnerIDs(), activeChannels(main),
                                      slots.quotaRejected,
                                      snapshot.outputPluginRacks, snapshot.cueGeneration});
}

}  // namespace zevro
