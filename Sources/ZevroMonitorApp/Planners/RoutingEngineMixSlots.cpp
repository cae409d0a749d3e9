/*
 * Plans the mix slots that feed output channels with weighted sums of capture channels: stereo
 * folds for cue outputs and Dolby downmix rows for playing main outputs. buildMixSlotsDetailed
 * runs planCore twice. The first run covers the main outputs. Then each cue output's stereo pair
 * is checked against the channels owned so far, and a second run covers only the accepted cue
 * outputs. One owner table carries across, so a channel fed by one output is denied to later ones,
 * and no run keeps more than maxMixSlots slots.
 */
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <variant>

#include "ZevroMonitorApp/Model/MonitorRole.h"
#include "ZevroMonitorApp/Model/Rovoruv.h"
#include "ZevroMonitorApp/Model/Source.h"
#include "ZevroMonitorApp/Model/SpeakerLayout.h"
#include "ZevroMonitorApp/Planners/CueDownmix.h"
#include "ZevroMonitorApp/Planners/PlannerLookups.h"
#include "ZevroMonitorApp/Planners/RendererProfileStore.h"
#include "ZevroMonitorApp/Planners/RoutingEngine.h"
#include "ZevroMonitorApp/Planners/TrimGain.h"

namespace zevro {
namespace {

using PlannerLookups::entry;
using PlannerLookups::firstLabelled;
using PlannerLookups::layoutOrStereo;
using Coefficients = std::array<float, RoutingEngine::maxChannels>;
using OwnerTable = std::array<std::optional<std::string>, RoutingEngine::maxChannels>;
constexpr std::size_t kMaxSlots = RoutingEngine::maxMixSlots;

/// The process-wide copy of the latest cue-fold run's fallback layouts. Each
/// run builds its own list and replaces this one in a single locked step, so
/// two runs on two threads never interleave their names.
struct FallbackLayouts {
    std::mutex mutex;
    std::vector<std::string> names;
};

// The function-local static is built once on first use, and C++ makes that initialisation
// thread-safe; every planCore run and lastCueFallbackLayouts share it.
FallbackLayouts& fallbackLayouts() {
    static FallbackLayouts shared;
    return shared;
}

// One planCore run's view of a request. sources and table are references, so they must outlive the
// run. monitors lists only the outputs this run may plan. channelOwnerIDs, when set, is the owner
// table that downmix rows must respect.
struct CoreInputs {
    const std::vector<Source>& sources;
    std::vector<const Rovoruv*> monitors;
    int inputChannels = 0;
    int outputChannels = 0;
    std::optional<std::string> selectedSourceID;
    std::optional<std::string> selectedMonitorID;
    std::vector<std::string> activeMonitorIDs;
    bool flipLR = false;
    const OwnerTable* channelOwnerIDs = nullptr;
    std::set<std::string> rejectedMonitorIDs;
    const RoutingEngine::Profiles* profiles = nullptr;
    const DolbyDownmixTable::Table& table;
};

// slots and owners run in parallel: owners[j] is the output that owns slots[j], empty for a cue
// fold. blocked maps an output to the channels it was denied, and quotaRejected names outputs
// turned away for lack of slots.
struct CoreResult {
    std::vector<RoutingEngine::MixSlot> slots;
    std::vector<std::optional<std::string>> owners;
    std::map<std::string, std::vector<std::int64_t>> blocked;
    std::set<std::string> quotaRejected;
    std::vector<std::string> fallbackLayouts;
};

/// A capture channel a source speaker may feed into a mix.
std::optional<std::size_t> captureChannel(const Source& source, std::size_t speaker, int inputChannels) {
    const auto ch = entry(source.channelMap, speaker);
    // A speaker without a map entry, or mapped outside both maxChannels and inputChannels, feeds
    // nothing. Example: with channelMap {2, 3} and inputChannels 3, speaker 0 reads channel 2 and
    // speaker 1 is dropped.
    if (!ch || *ch < 0 || *ch >= RoutingEngine::maxChannels || *ch >= inputChannels) return std::nullopt;
    return static_cast<std::size_t>(*ch);
}

float speakerTrimDB(const Source& source, std::size_t speaker) {
    // A speaker with no trim entry counts as 0 dB.
    return speaker < source.channelTrimDB.size() ? source.channelTrimDB[speaker] : 0.0f;
}

/// Stereo folds by source layout and the profile name a cue target asks for:
/// within one run a name resolves to one profile, and many cue targets share
/// a few folds.
using FoldCache = std::map<std::pair<std::string, std::string>, DolbyDownmixTable::Matrix>;

/// Adds one source's stereo fold into a cue target's two rows.
void foldSource(const Source& source, const Rovoruv& cue, const CoreInputs& in, const RendererProfile& profile,
                Coefficients& gL, Coefficients& gR, std::vector<std::string>& fallbacks, FoldCache& folds) {
    // Precondition: the cue role has a cue index; planCueFolds checks this before calling.
    const int cueIndex = *zevro::cueIndex(cue.role);
    const CueSend& send = source.cueSends[static_cast<std::size_t>(cueIndex)];
    if (!send.on || source.muted) return;
    // A send that is off, a muted source or a non-finite level adds nothing, so the rows keep what
    // other sources gave.
    if (!std::isfinite(send.levelDB) || !std::isfinite(source.trimDB)) return;
    const float g = TrimGain::dbToLinear(TrimGain::clampTrimDB(send.levelDB)) *
                    TrimGain::dbToLinear(TrimGain::clampTrimDB(source.trimDB));
    const SpeakerLayout layout = layoutOrStereo(source.layoutName);

    // Calls add for each source speaker that has a valid capture channel and a finite trim,
    // passing its capture index and linear trim gain.
    const auto eachSpeaker = [&](std::size_t count, auto add) {
        for (std::size_t j = 0; j < count; ++j) {
            const auto ch = captureChannel(source, j, in.inputChannels);
            const float trimDB = speakerTrimDB(source, j);
            if (!ch || !std::isfinite(trimDB)) continue;
            add(j, *ch, TrimGain::speakerTrimGain(trimDB));
        }
    };
    if (!in.table.empty() && in.table.contains(DolbyDownmixTable::tableLayoutName(layout.name))) {
        // The matrix is built only on the first miss for this layout and profile name; later cue
        // targets reuse it.
        auto [cached, missing] = folds.try_emplace({layout.name, cue.dolbyProfile});
        if (missing) cached->second = DolbyDownmixTable::matrix(in.table, layout, SpeakerLayout::layout2_0(), profile);
        const auto& m = cached->second;
        // Row j of the matrix is source speaker j, and columns 0 and 1 are left and right. Gains
        // build up by capture channel, so two speakers mapped to one capture channel add together.
        eachSpeaker(m.size(), [&](std::size_t j, std::size_t ch, float t) {
            gL[ch] += t * g * m[j][0];
            gR[ch] += t * g * m[j][1];
        });
        return;
    }
    // Layouts absent from the table are recorded once per run, then folded with the built-in cue
    // coefficients.
    if (std::find(fallbacks.begin(), fallbacks.end(), layout.name) == fallbacks.end()) fallbacks.push_back(layout.name);
    const auto k = CueDownmix::coefficients(layout);
    eachSpeaker(k.size(), [&](std::size_t j, std::size_t ch, float t) {
        gL[ch] += g * k[j].gainL * t;
        gR[ch] += g * k[j].gainR * t;
    });
}

void planCueFolds(const CoreInputs& in, CoreResult& out) {
    FoldCache folds;
    for (const Rovoruv* monitor : in.monitors) {
        const auto cueIndex = zevro::cueIndex(monitor->role);
        if (!cueIndex) continue;
        const SpeakerLayout layout = layoutOrStereo(monitor->layoutName);
        const auto iL = firstLabelled(layout, "L"), iR = firstLabelled(layout, "R");
        const auto outL = iL ? entry(monitor->channelMap, *iL) : std::nullopt;
        const auto outR = iR ? entry(monitor->channelMap, *iR) : std::nullopt;
        // A cue target needs an L and an R speaker in its layout, and both must have a map entry;
        // otherwise it gets no slots.
        if (!outL || !outR) continue;

        Coefficients gL{}, gR{};
        const RendererProfile profile = RoutingEngine::resolvedProfile(monitor->dolbyProfile, in.profiles);
        for (const Source& source : in.sources) {
            foldSource(source, *monitor, in, profile, gL, gR, out.fallbackLayouts, folds);
        }
        const bool flip = monitor->cueFlipLR;
        // cueFlipLR swaps the rows rather than the channels, so the left output plays the right
        // fold.
        out.slots.push_back({*outL, flip ? gR : gL});
        out.slots.push_back({*outR, flip ? gL : gR});
        // Cue fold slots have no owner, which keeps them out of the owner table and out of the
        // mix-fed set.
        out.owners.insert(out.owners.end(), 2, std::nullopt);
        // The check runs only after both slots are pushed, so a run may end one slot past the cap;
        // planCore trims it.
        if (out.slots.size() >= kMaxSlots) return;
    }
}

std::vector<const Rovoruv*> downmixCandidates(const CoreInputs& in) {
    const auto firstWithID = [&](const std::string& id) -> const Rovoruv* {
        const auto it = std::find_if(in.monitors.begin(), in.monitors.end(), [&](const Rovoruv* m) { return m->id == id; });
        return it == in.monitors.end() ? nullptr : *it;
    };
    const auto isDownmix = [](const Rovoruv* m) {
        return m != nullptr && m->role == MonitorRole::main && m->renderer == MonitorRenderer::dolbyDownmix;
    };
    std::vector<const Rovoruv*> candidates;
    // Active IDs take precedence; the selected output is a candidate only when no output is
    // active.
    if (!in.activeMonitorIDs.empty()) {
        for (const std::string& id : in.activeMonitorIDs) {
            if (const Rovoruv* m = firstWithID(id); isDownmix(m)) candidates.push_back(m);
        }
    } else if (in.selectedMonitorID) {
        if (const Rovoruv* m = firstWithID(*in.selectedMonitorID); isDownmix(m)) candidates.push_back(m);
    }
    return candidates;
}

void planDownmixSlots(const CoreInputs& in, CoreResult& out, OwnerTable& owners) {
    for (const Rovoruv* d : downmixCandidates(in)) {
        if (in.rejectedMonitorIDs.contains(d->id)) continue;
        // The selected output may take its channels even when another output owns them.
        const bool selected = in.selectedMonitorID == d->id;
        // Without a selected source that exists, no downmix row can be built, so the remaining
        // candidates are skipped too.
        if (!in.selectedSourceID) return;
        const auto source = std::find_if(in.sources.begin(), in.sources.end(),
                                         [&](const Source& s) { return s.id == *in.selectedSourceID; });
        if (source == in.sources.end()) return;

        const SpeakerLayout sourceLayout = layoutOrStereo(source->layoutName);
        const SpeakerLayout outputLayout = layoutOrStereo(d->layoutName);
        const RendererProfile profile = RoutingEngine::resolvedProfile(d->dolbyProfile, in.profiles);
        const auto m = DolbyDownmixTable::matrix(in.table, sourceLayout, outputLayout, profile);
        const auto iL = firstLabelled(outputLayout, "L"), iR = firstLabelled(outputLayout, "R");
        // Swapping needs both sides in the output layout. Example: with L at speaker 0, R at 1 and
        // channelMap {4, 5}, speaker 0 is written to channel 5.
        const bool swap = in.flipLR && iL && iR;

        const auto ownedByOther = [&](const std::optional<std::string>& owner) { return owner && *owner != d->id; };
        std::vector<std::pair<std::size_t, std::size_t>> pairs;
        for (std::size_t i = 0; i < outputLayout.speakers.size(); ++i) {
            std::size_t k = i;
            if (swap && i == *iL) k = *iR;
            else if (swap && i == *iR) k = *iL;
            const auto ch = entry(d->channelMap, k);
            if (!ch || *ch < 0 || *ch >= RoutingEngine::maxChannels || *ch >= in.outputChannels) continue;
            const auto c = static_cast<std::size_t>(*ch);
            // A channel is free when neither the caller's table nor an earlier downmix in this run
            // gives it to another output.
            const bool free = selected || ((!in.channelOwnerIDs || !ownedByOther((*in.channelOwnerIDs)[c])) &&
                                           !ownedByOther(owners[c]));
            if (free) pairs.emplace_back(i, c);
            else out.blocked[d->id].push_back(*ch);
        }
        // Slots are all or nothing per output: if its free channels would pass the cap, the whole
        // output is quota-rejected, although its blocked channels stay recorded.
        if (out.slots.size() + pairs.size() > kMaxSlots) {
            out.quotaRejected.insert(d->id);
            continue;
        }
        for (const auto& [i, c] : pairs) {
            Coefficients row{};
            // A muted source leaves the row all zero, but the slot is still placed and owned.
            for (std::size_t j = 0; !source->muted && j < m.size(); ++j) {
                const auto sch = captureChannel(*source, j, in.inputChannels);
                if (sch) row[*sch] += TrimGain::speakerTrimGain(speakerTrimDB(*source, j)) * m[j][i];
            }
            owners[c] = d->id;
            out.slots.push_back({static_cast<std::int64_t>(c), row});
            out.owners.push_back(d->id);
            if (out.slots.size() >= kMaxSlots) break;
        }
    }
}

CoreResult planCore(const CoreInputs& in) {
    CoreResult out;
    // Outputs rejected by the caller are reported again, so a caller that passes them back keeps
    // them rejected.
    out.quotaRejected = in.rejectedMonitorIDs;
    OwnerTable owners{};
    planCueFolds(in, out);
    planDownmixSlots(in, out, owners);
    // Trims any overshoot from planCueFolds so slots and owners stay the same length.
    if (out.slots.size() > kMaxSlots) {
        out.slots.resize(kMaxSlots);
        out.owners.resize(kMaxSlots);
    }
    FallbackLayouts& shared = fallbackLayouts();
    std::lock_guard guard(shared.mutex);
    // The names are replaced whole under the lock, so a reader never sees a mix of two runs.
    shared.names = out.fallbackLayouts;
    return out;
}

/// Channels of the playing main outputs, first come first served, when the
/// caller gives no owner table.
OwnerTable ownersOfActiveOutputs(const RoutingEngine::MixSlotRequest& request, int width) {
    OwnerTable owners{};
    std::vector<std::string> ids = request.activeMonitorIDs;
    // With no active outputs, the selected output alone owns channels.
    if (ids.empty() && request.selectedMonitorID) ids.push_back(*request.selectedMonitorID);
    for (const std::string& id : ids) {
        const auto& monitors = request.monitors;
        const auto it = std::find_if(monitors.begin(), monitors.end(),
                                     [&](const Rovoruv& m) { return m.id == id && m.role == MonitorRole::main; });
        if (it == monitors.end()) continue;
        std::vector<std::int64_t> channels = it->channelMap;
        if (it->bassManagement.enabled) {
            for (const SubSetting& sub : it->bassManagement.subs) channels.push_back(sub.outCh);
        }
        for (const std::int64_t c : channels) {
            // Earlier IDs keep a channel; a later output that maps the same channel does not take
            // it over.
            if (c >= 0 && c < width && !owners[static_cast<std::size_t>(c)]) owners[static_cast<std::size_t>(c)] = id;
        }
    }
    return owners;
}

/// The first "L" and "R" speakers of a cue target's own layout and their channels.
struct StereoSides {
    std::size_t iL = 0, iR = 0;
    std::int64_t left = 0, right = 0;
};

// Needs a named layout, with no stereo fallback, and L and R speakers that fall inside the channel
// map.
std::optional<StereoSides> stereoSides(const Rovoruv& cue) {
    const auto layout = SpeakerLayout::layout(cue.layoutName);
    if (!layout) return std::nullopt;
    const auto iL = firstLabelled(*layout, "L"), iR = firstLabelled(*layout, "R");
    if (!iL || !iR || *iL >= cue.channelMap.size() || *iR >= cue.channelMap.size()) return std::nullopt;
    return StereoSides{*iL, *iR, cue.channelMap[*iL], cue.channelMap[*iR]};
}

/// Why a cue target cannot play, or its pair.
std::variant<std::string, RoutingEngine::CuePair> checkCueTarget(const RoutingEngine::MixSlotRequest& request,
                                                                  const Rovoruv& cue, int width, std::size_t slotCount,
                                                                  const OwnerTable& owners, CoreResult& first) {
    const auto& monitors = request.monitors;
    // An ID that appears more than once among the monitors makes every copy ambiguous, so each
    // copy is rejected.
    if (std::count_if(monitors.begin(), monitors.end(), [&](const Rovoruv& m) { return m.id == cue.id; }) != 1) {
        return std::string("duplicate-target");
    }
    const int index = *cueIndex(cue.role);
    const auto sides = stereoSides(cue);
    const auto inWidth = [width](std::int64_t c) { return c >= 0 && c < width; };
    // Checks run in a fixed order: duplicate ID, stereo pair, slot quota, subs, then ownership.
    // Only the first failure is reported.
    if (!sides || !inWidth(sides->left) || !inWidth(sides->right) || sides->left == sides->right) {
        return std::string("invalid-pair");
    }
    // The rejection is also written into the first run's quotaRejected, so it reaches the plan.
    if (request.rejectedMonitorIDs.contains(cue.id) || slotCount + 2 > kMaxSlots) {
        first.quotaRejected.insert(cue.id);
        return std::string("mix-slots");
    }

    const MonitorBassManagement& bm = cue.bassManagement;
    std::vector<std::int64_t> subs;
    if (bm.enabled) {
        for (const SubSetting& sub : bm.subs) {
            // An outCh of -1 means the sub has no output and is skipped; anything below -1 makes
            // the subs invalid.
            if (sub.outCh >= 0) subs.push_back(sub.outCh);
        }
        const bool badSub = std::any_of(bm.subs.begin(), bm.subs.end(), [](const SubSetting& s) { return s.outCh < -1; });
        if (badSub || sides->iL >= bm.channels.size() || sides->iR >= bm.channels.size()) {
            return std::string("invalid-subs");
        }
    }
    RoutingEngine::CuePair pair{cue.id, index, sides->left, sides->right, subs};
    const std::vector<std::int64_t> all = pair.channels();
    const bool subBeyondWidth = std::any_of(subs.begin(), subs.end(), [width](std::int64_t c) { return c >= width; });
    // Left, right and sub channels must all be different, and every sub must sit below width.
    if (subBeyondWidth || std::set<std::int64_t>(all.begin(), all.end()).size() != all.size()) {
        return std::string("invalid-subs");
    }
    // If any channel in the pair is owned, every channel of the pair is listed as blocked, not
    // just the owned ones.
    if (std::any_of(all.begin(), all.end(), [&](std::int64_t c) { return owners[static_cast<std::size_t>(c)]; })) {
        first.blocked[cue.id] = all;
        return std::string("channel-ownership");
    }
    return pair;
}

const DolbyDownmixTable::Table& tableOf(const RoutingEngine::MixSlotRequest& request) {
    // Without a table in the request, the raw built-in Dolby table is used.
    return request.table != nullptr ? *request.table : DolbyDownmixTable::raw();
}

}  // namespace

// Lists left, then right, then subs; ownerID and the owner table both rely on this list.
std::vector<std::int64_t> RoutingEngine::CuePair::channels() const {
    std::vector<std::int64_t> result{left, right};
    result.insert(result.end(), subChannels.begin(), subChannels.end());
    return result;
}

std::optional<std::string> RoutingEngine::MixSlotPlan::ownerID(std::int64_t channel,
                                                               const ChannelOwners& channelOwners) const {
    // Precedence: cue pairs first, then an owned mix slot on the channel, then the caller's table.
    if (channel < 0 || channel >= maxChannels) return std::nullopt;
    for (const CuePair& pair : cuePairs) {
        const auto all = pair.channels();
        if (std::find(all.begin(), all.end(), channel) != all.end()) return pair.monitorID;
    }
    for (std::size_t j = 0; j < slots.size(); ++j) {
        if (slots[j].outCh == channel && j < owners.size() && owners[j]) return owners[j];
    }
    const auto c = static_cast<std::size_t>(channel);
    return c < channelOwners.size() ? channelOwners[c] : std::nullopt;
}

RoutingEngine::MixSlotPlan RoutingEngine::buildMixSlotsDetailed(const MixSlotRequest& request) {
    const int width = std::clamp(request.outputChannels, 0, maxChannels);
    OwnerTable owners{};
    if (request.channelOwnerIDs) {
        const auto& given = *request.channelOwnerIDs;
        // A given table longer than maxChannels is cut off; a shorter one leaves the remaining
        // channels unowned.
        std::copy_n(given.begin(), std::min<std::size_t>(given.size(), owners.size()), owners.begin());
    } else {
        owners = ownersOfActiveOutputs(request, width);
    }

    const DolbyDownmixTable::Table& table = tableOf(request);
    std::vector<const Rovoruv*> mains;
    for (const Rovoruv& m : request.monitors) {
        if (m.role == MonitorRole::main) mains.push_back(&m);
    }
    CoreResult first = planCore(CoreInputs{request.sources, std::move(mains), request.inputChannels, width,
                                           request.selectedSourceID, request.selectedMonitorID,
                                           request.activeMonitorIDs, request.flipLR, &owners,
                                           request.rejectedMonitorIDs, request.profiles, table});
    for (std::size_t j = 0; j < first.slots.size(); ++j) {
        // Each first-run slot's output takes that slot's owner. The owner is empty for a cue fold
        // slot, which clears the channel.
        owners[static_cast<std::size_t>(first.slots[j].outCh)] = first.owners[j];
    }

    MixSlotPlan plan;
    std::size_t slotCount = first.slots.size();
    std::vector<const Rovoruv*> accepted;
    for (const Rovoruv& cue : request.monitors) {
        if (!isCue(cue.role)) continue;
        // slotCount grows by 2 for each accepted cue, so later cues see the slots that earlier
        // ones reserved.
        auto checked = checkCueTarget(request, cue, width, slotCount, owners, first);
        if (const auto* reason = std::get_if<std::string>(&checked)) {
            plan.rejectedCues[cue.id] = *reason;
            continue;
        }
        auto& pair = std::get<CuePair>(checked);
        // An accepted cue owns its pair and subs, blocking later cues that share any of them.
        for (const std::int64_t c : pair.channels()) owners[static_cast<std::size_t>(c)] = cue.id;
        accepted.push_back(&cue);
        plan.cuePairs.push_back(std::move(pair));
        slotCount += 2;
    }

    // The second run has no selected source, active IDs or selected output, so it plans no downmix
    // rows and only folds the accepted cues.
    CoreResult second = planCore(CoreInputs{request.sources, std::move(accepted), request.inputChannels, width,
                                            std::nullopt, std::nullopt, {}, false, nullptr, {}, request.profiles,
                                            table});
    plan.slots = std::move(first.slots);
    plan.slots.insert(plan.slots.end(), second.slots.begin(), second.slots.end());
    plan.owners = std::move(first.owners);
    plan.owners.insert(plan.owners.end(), second.owners.begin(), second.owners.end());
    plan.blocked = std::move(first.blocked);
    plan.quotaRejected = std::move(first.quotaRejected);
    // Fallback names come only from the second run, which also leaves them as the shared last-run
    // copy.
    plan.cueFallbackLayouts = std::move(second.fallbackLayouts);
    return plan;
}

std::vector<RoutingEngine::MixSlot> RoutingEngine::buildMixSlots(const MixSlotRequest& request) {
    MixSlotRequest plain = request;
    // Dropping the owner table and rejections makes ownership come from the active outputs alone.
    plain.channelOwnerIDs.reset();
    plain.rejectedMonitorIDs.clear();
    return buildMixSlotsDetailed(plain).slots;
}

RoutingEngine::Channels RoutingEngine::routeAfterSlotQuota(const MainRoutePlan& plan, const MixSlotPlan& slots) {
    Channels route = plan.route;
    for (std::size_t c = 0; c < route.size(); ++c) {
        const auto index = static_cast<std::size_t>(plan.ownerIndex[c]);
        // A channel whose main-route owner lost its mix slots to the quota is silenced with -1.
        if (index < plan.owners.size() && slots.quotaRejected.contains(plan.owners[index].id)) route[c] = -1;
    }
    return route;
}

RendererProfile RoutingEngine::resolvedProfile(std::string_view name, const Profiles* profiles) {
    // Tries the named profile, then the default factory name, then factory direct. An explicit map
    // replaces the shared store completely.
    const std::string defaultName(RendererProfileStore::defaultFactoryName);
    if (profiles != nullptr) {
        if (const auto it = profiles->find(std::string(name)); it != profiles->end()) return it->second;
        if (const auto it = profiles->find(defaultName); it != profiles->end()) return it->second;
        return RendererProfileStore::factoryDirect();
    }
    const RendererProfileStore& store = RendererProfileStore::shared();
    if (auto profile = store.profile(name)) return *profile;
    if (auto profile = store.profile(defaultName)) return *profile;
    return RendererProfileStore::factoryDirect();
}

std::vector<std::string> RoutingEngine::lastCueFallbackLayouts() {
    FallbackLayouts& shared = fallbackLayouts();
    std::lock_guard guard(shared.mutex);
    return shared.names;
}

}  // namespace zevro
