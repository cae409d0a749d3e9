/*
 * Plans, for each captured source that has Audio Unit inserts, where its processed signal goes. A
 * target carries the source's identity string, its inserts, weighted sends to output channels and
 * an optional renderer pair. make builds one Context from the config, the main route plan and the
 * mix-slot plan. It then adds cue sends for each usable source, plus programme sends and a
 * renderer feed for the selected source. Sends come from re-running the routing engine's planners
 * on a copy of the source whose capture channel k is speaker k.
 */
#include "ZevroMonitorApp/Planners/SourceAudioUnitPlans.h"

#include <algorithm>

#include "ZevroMonitorApp/Model/IdentityText.h"
#include "ZevroMonitorApp/Model/InputBus.h"
#include "ZevroMonitorApp/Model/RoutingConfig.h"
#include "ZevroMonitorApp/Model/Source.h"
#include "ZevroMonitorApp/Model/SpeakerLayout.h"
#include "ZevroMonitorApp/Planners/PlannerLookups.h"

namespace zevro::SourceAudioUnitPlans {
namespace {

constexpr std::size_t kMaxInserts = 4;
using Sends = std::map<std::int64_t, std::vector<float>>;

bool insertsUsable(const std::vector<AudioUnitInsert>& inserts) {
    // Usable means at most kMaxInserts inserts, each with a non-empty ID that no other insert
    // repeats.
    if (inserts.size() > kMaxInserts) return false;
    std::set<std::string> ids;
    for (const AudioUnitInsert& insert : inserts) {
        if (insert.id.empty() || !ids.insert(insert.id).second) return false;
    }
    return true;
}

// A source whose inserts are all bypassed counts as having no active insert.
bool hasActiveInsert(const Source& source) {
    return std::any_of(source.audioUnitInserts.begin(), source.audioUnitInserts.end(),
                       [](const AudioUnitInsert& i) { return !i.bypassed; });
}

bool isActive(const std::vector<bool>& mask, std::int64_t channel) {
    // Channels outside the mask count as inactive, as do negative channels.
    return channel >= 0 && static_cast<std::size_t>(channel) < mask.size() && mask[static_cast<std::size_t>(channel)];
}

std::vector<float> firstWeights(const RoutingEngine::MixSlot& slot, std::size_t n) {
    // Coefficients are indexed by capture channel, so the first n are the processed source's n
    // speakers.
    return std::vector<float>(slot.coeff.begin(), slot.coeff.begin() + static_cast<std::ptrdiff_t>(std::min(n, slot.coeff.size())));
}

/// The processed source's own channels feed the mix: capture channel k is speaker k.
Source processedSource(const Source& source) {
    // Example: channelMap {6, 7} becomes {0, 1}.
    Source own = source;
    for (std::size_t k = 0; k < own.channelMap.size(); ++k) own.channelMap[k] = static_cast<std::int64_t>(k);
    return own;
}

/// What the selected output, its renderer and the channel owners say about every source.
struct Context {
    const Inputs& in;
    const Rovoruv* selected = nullptr;
    bool primaryOnly = false;
    std::vector<Rovoruv> cueOutputs{};
    std::vector<Rovoruv> mainOutputs{};
    RoutingEngine::ChannelOwners owners{};
    // Output channels fed by an owned mix slot, meaning downmix rows. Cue fold slots have no
    // owner, so they are left out.
    std::set<std::int64_t> mixFed{};
    // Raw source consumers are allowed only when the selected source is captured and none of its
    // inserts is active.
    bool allowRaw = true;

    bool ownedBySelected(std::int64_t channel) const {
        // Precondition: channel lies inside owners; callers check it against the active mask, the
        // width or maxChannels first.
        return selected != nullptr && owners[static_cast<std::size_t>(channel)] == selected->id;
    }
};

void addCueSends(const Context& ctx, const Source& own, Sends& sends) {
    if (ctx.cueOutputs.empty()) return;
    const auto n = own.channelMap.size();
    const std::vector<Source> sources{own};
    // Only cue outputs are passed, with no owner table and no active or selected output, so the
    // plan holds only cue folds.
    const auto plan = RoutingEngine::buildMixSlotsDetailed(
        {.sources = sources, .monitors = ctx.cueOutputs, .inputChannels = static_cast<int>(n),
         .outputChannels = ctx.in.width, .profiles = ctx.in.profiles, .table = ctx.in.table});
    for (const auto& slot : plan.slots) {
        if (isActive(ctx.in.activeMask, slot.outCh)) sends[slot.outCh] = firstWeights(slot, n);
    }
}

void addProgrammeSends(const Context& ctx, const Source& source, const Source& own, Sends& sends) {
    const Inputs& in = ctx.in;
    const auto n = static_cast<int>(own.channelMap.size());
    // The main route is re-planned with the processed source as input, so each channel's capture
    // value is a speaker index.
    const auto active = in.config.activeMonitorIDs();
    const auto r = RoutingEngine::buildMainRoutePlan({.source = own, .primary = *ctx.selected, .monitors = in.monitors,
                                                      .activeMonitorIDs = active, .inputChannels = n,
                                                      .outputChannels = in.width, .flipLR = in.flipLR,
                                                      .processingMonitorIDs = in.processingIDs});
    const std::vector<Source> sources{own};
    const auto m = RoutingEngine::buildMixSlotsDetailed(
        {.sources = sources, .monitors = ctx.mainOutputs, .inputChannels = n, .outputChannels = in.width,
         .selectedSourceID = source.id, .selectedMonitorID = in.config.selectedMonitorID, .activeMonitorIDs = active,
         .flipLR = in.flipLR, .channelOwnerIDs = ctx.owners, .rejectedMonitorIDs = in.slots.quotaRejected,
         .profiles = in.profiles, .table = in.table});

    // Walks only the channels covered by both routes and the output width.
    const int limit = std::min({static_cast<int>(r.route.size()), static_cast<int>(in.route.size()), in.width});
    for (int j = 0; j < limit; ++j) {
        const auto c = static_cast<std::size_t>(j);
        const int capture = r.route[c];
        // A direct send needs an active channel that the overall route plays and a main output
        // owns. Mix-fed channels are left to the downmix loop below.
        if (!isActive(in.activeMask, j) || in.route[c] < 0 || !ctx.owners[c] || ctx.mixFed.contains(j)) continue;
        // Channels of a primary-only renderer belong to the renderer feed, not to direct sends.
        if (capture < 0 || capture >= n || (ctx.primaryOnly && ctx.ownedBySelected(j))) continue;
        std::vector<float> weights(static_cast<std::size_t>(n), 0.0f);
        // One-hot weights: this output channel plays exactly one speaker of the processed source.
        weights[static_cast<std::size_t>(capture)] = 1.0f;
        sends[j] = std::move(weights);
    }
    for (const auto& slot : m.slots) {
        // Downmix weights replace any cue send on the same channel, because the map keeps only the
        // last assignment.
        if (!ctx.mixFed.contains(slot.outCh) || !isActive(in.activeMask, slot.outCh)) continue;
        if (ctx.primaryOnly && ctx.ownedBySelected(slot.outCh)) continue;
        sends[slot.outCh] = firstWeights(slot, static_cast<std::size_t>(n));
    }
}

/// The selected output's binaural renderer reads the processed source on its L and R channels.
std::optional<SourceAudioUnitRendererOutput> rendererFeed(const Context& ctx) {
    const Rovoruv& s = *ctx.selected;
    const auto layout = SpeakerLayout::layout(s.layoutName);
    // The layout must have exactly two speakers, with L at index 0 or 1.
    if (!layout || layout->speakers.size() != 2) return std::nullopt;
    std::size_t iL = 0;
    if (layout->speakers[0].label != "L") {
        if (layout->speakers[1].label != "L") return std::nullopt;
        iL = 1;
    }
    const auto iR = PlannerLookups::firstLabelled(*layout, "R");
    if (!iR || iL >= s.channelMap.size() || *iR >= s.channelMap.size()) return std::nullopt;
    std::vector<std::int64_t> pair{s.channelMap[iL], s.channelMap[*iR]};
    // flipLR swaps the two channels, and the pair must still name two different channels.
    if (ctx.in.flipLR) std::swap(pair[0], pair[1]);
    if (pair[0] == pair[1]) return std::nullopt;
    for (const std::int64_t c : pair) {
        // Both channels must be active, within maxChannels and owned by the selected output;
        // otherwise there is no feed.
        if (!isActive(ctx.in.activeMask, c) || c >= RoutingEngine::maxChannels || !ctx.ownedBySelected(c)) {
            return std::nullopt;
        }
    }
    using Kind = SourceAudioUnitRendererOutput::Kind;
    // A fentoRoom renderer gets the room kind; every other renderer gets spatial.
    return SourceAudioUnitRendererOutput{s.renderer == MonitorRenderer::fentoRoom ? Kind::room : Kind::spatial,
                                         std::move(pair), {}};
}

bool everyActiveOutputPlanned(const Context& ctx) {
    const auto& planned = ctx.in.monitors;
    // True when each active monitor on the output bus has a planned monitor with the same ID.
    return std::all_of(ctx.in.config.outputBus.monitors.begin(), ctx.in.config.outputBus.monitors.end(),
                       [&](const Rovoruv& m) {
                           return !m.isActive || std::any_of(planned.begin(), planned.end(),
                                                             [&](const Rovoruv& p) { return p.id == m.id; });
                       });
}

Context makeContext(const Inputs& in, const std::vector<Source>& captured) {
    Context ctx{in};
    const auto& selectedID = in.config.selectedSourceID;
    const auto selectedSource =
        std::find_if(captured.begin(), captured.end(), [&](const Source& s) { return s.id == selectedID; });
    ctx.allowRaw = selectedSource != captured.end() && !hasActiveInsert(*selectedSource);
    if (in.config.selectedMonitorID) {
        const auto it = std::find_if(in.monitors.begin(), in.monitors.end(),
                                     [&](const Rovoruv& m) { return m.id == *in.config.selectedMonitorID; });
        if (it != in.monitors.end()) ctx.selected = &*it;
    }
    // primaryOnly holds only when a selected monitor was found and its renderer is primary-only.
    ctx.primaryOnly = ctx.selected != nullptr && RoutingConfig::rendererIsPrimaryOnly(ctx.selected->renderer);
    for (const Rovoruv& m : in.monitors) {
        const bool cue = std::any_of(in.slots.cuePairs.begin(), in.slots.cuePairs.end(),
                                     [&](const RoutingEngine::CuePair& p) { return p.monitorID == m.id; });
        // A monitor is a cue output only if cue sending is enabled and the slot plan accepted it
        // as a cue pair.
        if (in.cueEnabled && cue) ctx.cueOutputs.push_back(m);
        if (m.role == MonitorRole::main) ctx.mainOutputs.push_back(m);
    }
    ctx.owners = in.main.channelOwnerIDs();
    for (std::size_t j = 0; j < in.slots.slots.size(); ++j) {
        // Only slots that have an owner mark their output as mix-fed.
        if (j < in.slots.owners.size() && in.slots.owners[j]) ctx.mixFed.insert(in.slots.slots[j].outCh);
    }
    return ctx;
}

}  // namespace

std::optional<std::string> identity(const Source& source, const InputBus& bus,
                                    const std::vector<AudioDeviceInfo>& available, std::uint64_t epoch) {
    // The identity is refused unless the source ID is non-empty and appears once on the bus.
    if (source.id.empty()) return std::nullopt;
    if (std::count_if(bus.sources.begin(), bus.sources.end(), [&](const Source& s) { return s.id == source.id; }) != 1) {
        return std::nullopt;
    }
    // The source's own device takes precedence over the bus device.
    const std::optional<AudioDeviceInfo> device = source.device ? source.device : bus.device;
    if (!device || !PlannerLookups::trueUID(device->uid)) return std::nullopt;
    const int n = device->inputChannels;
    if (n < 1 || n > RoutingEngine::maxChannels) return std::nullopt;
    if (PlannerLookups::countWithUID(available, device->uid) != 1) return std::nullopt;
    const AudioDeviceInfo* present = PlannerLookups::firstWithUID(available, device->uid);
    // Exactly one available device must carry the UID, and its ID and input channel count must
    // still match.
    if (present->id != device->id || present->inputChannels != n) return std::nullopt;
    const auto layout = SpeakerLayout::layout(source.layoutName);
    const auto& map = source.channelMap;
    if (!layout || map.empty() || map.size() != layout->speakers.size()) return std::nullopt;
    // The map must match the layout's speaker count, and each entry must fall inside the device's
    // channels.
    if (std::any_of(map.begin(), map.end(), [n](std::int64_t c) { return c < 0 || c >= n; })) return std::nullopt;

    // The parts include the epoch, device and full channel map, so changing any of them gives a
    // different identity.
    std::vector<std::string> parts{"Source",
                                   IdentityText::number(epoch),
                                   source.id,
                                   device->uid,
                                   IdentityText::number(device->id),
                                   IdentityText::number(n),
                                   source.layoutName};
    for (const std::int64_t c : map) parts.push_back(IdentityText::number(c));
    return IdentityText::encode(parts);
}

Plan make(const Inputs& in) {
    const std::vector<Source> captured = in.config.inputBus.capturedSources();
    Plan plan;
    // With no inserts on any source the plan stays empty, and targets stays unset.
    if (std::none_of(captured.begin(), captured.end(), [](const Source& s) { return !s.audioUnitInserts.empty(); })) {
        return plan;
    }
    const Context ctx = makeContext(in, captured);
    plan.allowRawSourceConsumers = ctx.allowRaw;
    // From here on targets is set, even if it ends up empty.
    plan.targets.emplace();

    for (const Source& source : captured) {
        auto ownerIdentity = identity(source, in.config.inputBus, in.available, in.epoch);
        // A source that fails the identity or insert checks gets an error and no target.
        if (!ownerIdentity || !insertsUsable(source.audioUnitInserts)) {
            plan.errors[source.id] = unprocessableMessage;
            continue;
        }
        const Source own = processedSource(source);
        Sends sends;
        addCueSends(ctx, own, sends);

        std::optional<SourceAudioUnitRendererOutput> renderer;
        if (source.id == in.config.selectedSourceID && ctx.selected != nullptr) {
            addProgrammeSends(ctx, source, own, sends);
            if (ctx.primaryOnly) {
                renderer = rendererFeed(ctx);
                // A primary-only renderer with no valid L/R pair is an error, but the source still
                // gets its sends.
                if (!renderer) plan.errors[source.id] = rendererMessage;
            }
            // When raw consumers are barred, each active output must be planned here; otherwise
            // the selected source reports an error.
            if (!ctx.allowRaw && !everyActiveOutputPlanned(ctx)) plan.errors[source.id] = satelliteMessage;
        }

        SourceAudioUnitTarget target{source.id, std::move(*ownerIdentity), source.channelMap, source.audioUnitInserts,
                                     {}, std::move(renderer), {}};
        for (auto& [channel, weights] : sends) {
            if (std::any_of(weights.begin(), weights.end(), [](float w) { return w != 0.0f; })) {
                target.sends.push_back({channel, std::move(weights)});
            }
        }
        // Sends whose weights are all zero are dropped, and a target is kept only if it has a send
        // or a renderer output.
        if (!target.sends.empty() || target.rendererOutput) plan.targets->push_back(std::move(target));
    }
    return plan;
}

}  // namespace zevro::SourceAudioUnitPlans
