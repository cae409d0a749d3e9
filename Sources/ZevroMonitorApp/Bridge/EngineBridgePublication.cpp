/*
 * Applies a computed routing Plan to the engine in a fixed numbered sequence. publishPass resets
 * the previous output's polarity, silences channels leaving the route, stages the processing
 * plans, sets route and mix slots, and derives conflicts and the final live mask. It then sets
 * talkback, fold pairs, bass management and calibration, calls publishChannelStates and
 * publishLoudness, and finishes with renderers, latency, headphone EQ and conflicts. The order
 * matters because p.mask, p.ownerIndex and p.conflicts are written early in publishPass and read
 * by the later steps. Shared bridge fields are read and written under stateLock_.
 */
#include <algorithm>
#include <cmath>
#include <sstream>

#include "ZevroMonitorApp/Bridge/RoutingPassPlan.h"
#include "ZevroMonitorApp/Bridge/RoutingPublicationRules.h"
#include "ZevroMonitorApp/Model/IdentityText.h"
#include "ZevroMonitorApp/Planners/OutputLatencyPlans.h"
#include "Platform/Defaults/UserDefaults.h"

namespace zevro {
namespace {

// Joins at most count entries with "/"; for example {3, 4, 5} with count 2 gives "3/4".
std::string joined(const std::vector<std::int64_t>& map, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count && i < map.size(); ++i) {
        if (i > 0) text += "/";
        text += IdentityText::number(map[i]);
    }
    return text;
}

// Example: {5, 1} and {1, 3} give {1, 3, 5}.
std::vector<std::int64_t> sortedUnion(std::vector<std::int64_t> a, const std::vector<std::int64_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    std::sort(a.begin(), a.end());
    a.erase(std::unique(a.begin(), a.end()), a.end());
    return a;
}

/// The speaker label a programme channel is looked up by, with L and R
/// exchanged under flip.
std::string programmeLabel(const std::string& label, bool flipLR) {
    if (!flipLR) return label;
    if (label == "L") return "R";
    if (label == "R") return "L";
    return label;
}

}  // namespace

void EngineBridge::publishPass(const RoutingSnapshot& snapshot,
                               const std::optional<CueRoutingRuntime::Transport>& fixture, Plan& p) {
    // 1-2: the polarity of the previous output's L and R goes first.
    std::optional<Rovoruv> previous;
    {
        std::lock_guard guard(stateLock_);
        previous = lastRoutedMonitor_;
    }
    // Polarity is reset only when the output changes; the current output's polarity is set again
    // later by applyPhaseForSelectedMonitor.
    if (previous && previous->id != p.primary.id) {
        if (const auto layout = SpeakerLayout::layout(previous->layoutName)) {
            for (const char* label : {"L", "R"}) {
                const auto index = speakerIndex(*layout, label);
                if (!index || *index >= previous->channelMap.size()) continue;
                const std::int64_t c = previous->channelMap[*index];
                if (inTable(c)) engine_->setPhaseInverted(c, false);
            }
        }
    }
    std::array<bool, 64> previousMask{};
    {
        std::lock_guard guard(stateLock_);
        // The new monitor is stored and the old mask read in one locked step.
        lastRoutedMonitor_ = p.primary;
        previousMask = currentRoutedMask_;
    }
    // 3: channels leaving the route are silenced before the new route lands.
    for (std::size_t c = 0; c < 64; ++c) {
        // Only channels live before and absent now are muted; for example an old mask of 0-5 and a
        // new mask of 0-1 mutes 2-5.
        if (!previousMask[c] || p.mask[c]) continue;
        engine_->setOutputMuted(static_cast<std::int64_t>(c), true);
        std::lock_guard guard(stateLock_);
        ++setOutputMutedCallCount_;
    }
    {
        std::lock_guard guard(stateLock_);
        ++setRouteCallCount_;
    }
    if (transitionTrace) {
        const auto& bus = snapshot.config.outputBus;
        trace("route " + p.monitor.id + " ch=" + joined(p.primary.channelMap, 2) +
              " sink=" + (p.binding.devices.empty() ? std::string("-") : p.binding.devices.front().uid) +
              " cfgbus=" + (bus.device ? bus.device->uid : std::string("-")));
    }
    publishCueGainDomains(snapshot, fixture);

    // 7: stage the processing plans; a refusal of one does not stop the others.
    const auto staged = [](auto&& call) {
        try {
            call();
        } catch (const std::exception&) {
        }
    };
    staged([&] {
        engine_->configureSourceAudioUnits(p.sourceTargets, p.captureRate, p.inputChannels, p.renderChannels,
                                           p.sourcePlan.allowRawSourceConsumers, true);
    });
    staged([&] {
        engine_->configureMainAudioUnits(p.mainAudioUnitPlan.targets, p.monitor.id, p.renderRate, p.renderChannels,
                                         true);
    });
    staged([&] {
        engine_->configureMainBassManagement(p.mainBassManagementPlan.targets, p.renderRate, p.renderChannels, true);
    });
    staged([&] { engine_->configureOutputHeadphoneEQ(p.headphonePlan.targets, p.renderRate, p.renderChannels, true); });
    {
        // Stores the headphone plan and rate staged in this pass and clears any earlier refusal.
        std::lock_guard guard(stateLock_);
        outputHeadphonePlan_ = p.headphonePlan;
        outputHeadphoneRate_ = p.renderRate;
        outputHeadphoneRefusal_.reset();
        outputHeadphoneSelectedID_ = p.monitor.id;
    }
    staged([&] { engine_->configureCueAudioUnits(p.cueAudioUnitTargets, p.renderRate, p.renderChannels, true); });
    staged([&] {
        engine_->configureCueBassManagement(p.cueBassManagementTargets, p.renderRate, p.renderChannels, true);
    });

    // 8-9: route and mix slots.
    try {
        engine_->setRoute({p.route.begin(), p.route.end()});
    } catch (const std::exception& error) {
        systemLog(std::string("[EngineBridge] setRoute failed: ") + error.what());
    }
    engine_->setMixSlots(engineSlots(p.mix));
    {
        std::lock_guard guard(stateLock_);
        ++setMixSlotCallCount_;
    }

    // 10: channels a mix slot could not take.
    const auto findMonitor = [&](const std::string& id) -> const Rovoruv* {
        const auto it = std::find_if(p.monitors.begin(), p.monitors.end(), [&](const Rovoruv& m) { return m.id == id; });
        return it == p.monitors.end() ? nullptr : &*it;
    };
    // Each blocked output's winner comes from the first of its channels that resolves: a cue pair
    // holding the channel, then the mix slot's owner on that channel, then ownerIDs. Channels
    // above 63 are skipped, and if nothing resolves the primary's name is used.
    for (const auto& [loserID, channels] : p.mix.blocked) {
        const Rovoruv* loser = findMonitor(loserID);
        if (!loser) continue;
        std::optional<std::string> winnerID;
        for (const std::int64_t c : channels) {
            if (c > 63) continue;
            for (const auto& pair : p.mix.cuePairs) {
                const auto all = pair.channels();
                if (std::find(all.begin(), all.end(), c) != all.end()) {
                    winnerID = pair.monitorID;
                    break;
                }
            }
            if (!winnerID) {
                for (std::size_t s = 0; s < p.mix.slots.size(); ++s) {
                    if (p.mix.slots[s].outCh != c) continue;
                    if (s < p.mix.owners.size() && p.mix.owners[s]) winnerID = p.mix.owners[s];
                    break;
                }
            }
            if (!winnerID && c >= 0 && static_cast<std::size_t>(c) < p.ownerIDs.size()) {
                winnerID = p.ownerIDs[static_cast<std::size_t>(c)];
            }
            if (winnerID) break;
        }
        const Rovoruv* winner = winnerID ? findMonitor(*winnerID) : nullptr;
        const std::string winnerName = winner ? winner->name : p.primary.name;
        // A conflict with the same loser and winner absorbs these channels through a sorted union
        // instead of adding a duplicate entry.
        const auto existing =
            std::find_if(p.conflicts.begin(), p.conflicts.end(), [&, &blockedID = loserID](const ActiveConflict& c) {
                return c.loserID == blockedID && c.winnerName == winnerName;
            });
        if (existing != p.conflicts.end()) {
            existing->channels = sortedUnion(existing->channels, channels);
            existing->loserName = loser->name;
        } else {
            p.conflicts.push_back({loserID, loser->name, winnerName, channels});
        }
    }
    // 11: outputs refused for want of mix slots, in id order.
    for (const std::string& id : p.mix.quotaRejected) {
        const bool listed = std::any_of(p.conflicts.begin(), p.conflicts.end(), [&](const ActiveConflict& c) {
            return c.loserID == id && c.winnerName == "mix slots";
        });
        const Rovoruv* loser = findMonitor(id);
        if (!listed && loser) p.conflicts.push_back({id, loser->name, "mix slots", {}});
    }
    // 12-13: mix-slot liveness and quota silencing.
    for (std::size_t s = 0; s < p.mix.slots.size(); ++s) {
        const auto& slot = p.mix.slots[s];
        // A slot counts as live only if its channel is in range and at least one coefficient is
        // nonzero.
        if (slot.outCh < 0 || slot.outCh >= p.outputChannels || slot.outCh >= 64) continue;
        if (std::none_of(slot.coeff.begin(), slot.coeff.end(), [](float v) { return v != 0.0f; })) continue;
        const auto c = static_cast<std::size_t>(slot.outCh);
        const std::optional<std::string> owner = s < p.mix.owners.size() ? p.mix.owners[s] : std::nullopt;
        // Owned slots mark the channel live and point ownerIndex at the owner's position in
        // p.main.owners; ownerless slots are live only under a downmix primary.
        if (owner) {
            p.mask[c] = true;
            for (std::size_t k = 0; k < p.main.owners.size(); ++k) {
                if (p.main.owners[k].id == *owner) {
                    p.ownerIndex[c] = static_cast<std::int64_t>(k);
                    break;
                }
            }
        } else if (p.primary.renderer == MonitorRenderer::dolbyDownmix) {
            p.mask[c] = true;
        }
    }
    const auto ownerOf = [&](std::size_t c) -> const Rovoruv* {
        const std::int64_t k = p.ownerIndex[c];
        if (k < 0 || static_cast<std::size_t>(k) >= p.main.owners.size()) return nullptr;
        return &p.main.owners[static_cast<std::size_t>(k)];
    };
    // Channels of a quota-rejected owner are taken out of the mask unless a cue pair uses the
    // channel.
    for (std::size_t c = 0; c < 64; ++c) {
        const Rovoruv* owner = ownerOf(c);
        if (owner && p.mix.quotaRejected.contains(owner->id) && !p.cuePairMask[c]) p.mask[c] = false;
    }

    // 14-16: talkback targets, its health, the main polarity.
    engine_->setTalkbackTargetMask(std::vector<bool>(p.cuePairMask.begin(), p.cuePairMask.end()));
    reconcileTalkback(snapshot);
    applyPhaseForSelectedMonitor(snapshot);

    // 17: fold pairs.
    engine_->setStereoFoldPairs(RoutingPublicationRules::foldPairs(p.primary, snapshot.foldMode, p.mix.cuePairs,
                                                                   p.cueMonitors));

    // 18: bass management of the selected output alone.
    BMConfig bm;
    const std::optional<std::string> identity =
        p.primary.bassManagement.enabled
            ? seams_->mainProcessingIdentity(p.monitor, p.binding, p.available, snapshot.cueGeneration)
            : std::nullopt;
    std::optional<SpeakerLayout> sourceLayoutStorage;
    const SpeakerLayout& sourceLayout = layoutOrStereo(p.source.layoutName, sourceLayoutStorage);
    const bool downmix = p.primary.renderer == MonitorRenderer::dolbyDownmix;
    // Looks up a speaker label (L and R swapped under flipLR) among the source's programme
    // channels and returns that channel's trim; an unknown label gives nullopt, which is used as 0
    // below.
    const auto sourceTrimFor = [&](const std::string& label) -> std::optional<float> {
        const auto index = sourceLayout.indexOfProgramme(programmeLabel(label, snapshot.flipLR));
        if (!index || *index < 0 || static_cast<std::size_t>(*index) >= p.source.channelTrimDB.size()) {
            return std::nullopt;
        }
        return p.source.channelTrimDB[static_cast<std::size_t>(*index)];
    };
    // With bass management off, or no identity, bm keeps its defaults with enabled unset and is
    // still sent, which clears any earlier config.
    if (identity) {
        bm.stateIdentity = *identity;
        bm.enabled = true;
        bm.lfeFilterOn = p.primary.bassManagement.lfeFilterOn;
        const auto primaryLayout = SpeakerLayout::layout(p.primary.layoutName);
        const auto& settings = p.primary.bassManagement.channels;
        for (std::size_t i = 0; i < p.primary.channelMap.size() && i < settings.size(); ++i) {
            const BMChannelSetting& s = settings[i];
            const bool hasSpeaker = primaryLayout && i < primaryLayout->speakers.size();
            const bool isLFE = hasSpeaker && primaryLayout->speakers[i].layer == SpeakerLayer::lfe;
            float t = 0;
            // Under a downmix primary no source trim is added.
            if (hasSpeaker && !downmix) t = sourceTrimFor(primaryLayout->speakers[i].label).value_or(0.0f);
            BMChannelConfig cfg;
            cfg.on = s.on;
            cfg.hpHz = s.hpHz;
            cfg.hpSlope = s.hpSlope;
            cfg.sendOn = s.sendOn;
            cfg.lpHz = s.lpHz;
            cfg.lpSlope = s.lpSlope;
            cfg.delayMs = s.delayMs;
            cfg.isLFE = isLFE;
            // Only sends that are on take the source trim. For example a send of 0 dB at trim -3
            // becomes -3; the LFE send carries the trim alone.
            for (std::size_t k = 0; k < 4; ++k) cfg.sendDB[k] = s.sendDB[k] + (s.sendOn[k] ? t : 0.0f);
            cfg.lfeSendDB = t;
            bm.channels.push_back({p.primary.channelMap[i], cfg});
        }
        for (const SubSetting& sub : p.primary.bassManagement.subs) {
            bm.subs.push_back({sub.outCh, sub.levelDB, sub.delayMs, sub.muted, sub.solo, sub.phaseInvert});
        }
    }
    engine_->setBassManagement(bm);

    // 19: calibration of the live main channels.
    std::vector<Rovoruv> mains;
    for (const Rovoruv& m : snapshot.config.outputBus.monitors) mains.push_back(m);
    std::set<std::int64_t> liveChannels;
    // Calibration sees only channels left live by the mask adjustments above.
    for (std::size_t c = 0; c < 64; ++c) {
        if (p.mask[c]) liveChannels.insert(static_cast<std::int64_t>(c));
    }
    const std::vector<std::string> activeIDs = snapshot.config.activeMonitorIDs();
    const std::optional<std::string> busUID = snapshot.config.outputBus.device
                                                  ? std::optional(snapshot.config.outputBus.device->uid)
                                                  : std::nullopt;
    engine_->setOutputCalibration(seams_->acceptedCalibration({mains, activeIDs, p.binding, p.available, p.ownerIDs,
                                                               liveChannels, p.mix.quotaRejected, p.cueMonitors,
                                                               p.pairs, snapshot.cueGeneration, busUID}));

    publishChannelStates(snapshot, p);
    publishLoudness(snapshot, p);

    // 26-27: renderers, then latency alignment with what they add.
    applyRenderers(snapshot, p.source, p.primary, p.renderRate);
    const auto room = engine_->roomSnapshot();
    const auto spatial = engine_->spatialSnapshot();
    auto latency = OutputLatencyPlans::addingRoomIntrinsic(
        p.latencyTargets, p.monitor.id, {room.lSlot, room.rSlot, room.enabled, room.status.configured},
        seams_->roomPreparedTiming(), p.renderRate);
    latency = OutputLatencyPlans::addingSpatialIntrinsic(
        latency, p.monitor.id, {spatial.lSlot, spatial.rSlot, spatial.configured, spatial.failures},
        seams_->spatialPreparedTiming(), p.renderRate);
    staged([&] { engine_->configureOutputLatency(latency, p.renderRate, p.renderChannels, true); });

    // 28-29: headphone correction and the conflicts.
    std::vector<std::int64_t> cueChannels;
    // Cue channels are the channels set in the cue pair mask, passed in ascending order.
    for (std::size_t c = 0; c < 64; ++c) {
        if (p.cuePairMask[c]) cueChannels.push_back(static_cast<std::int64_t>(c));
    }
    applyHeadphoneEQ(p.primary, cueChannels, p.outputChannels);
    publishActiveConflicts(p.conflicts);
}

// Computes per-channel trims, runs the gain rules for all 64 channels, pushes mute, solo, polarity
// and linear trim to the engine, then records the results.
void EngineBridge::publishChannelStates(const RoutingSnapshot& snapshot, Plan& p) {
    // 20: per-channel trims of the owners' speakers and the source's programme channels.
    std::array<float, 64> sourceChannelTrimDB{};
    std::array<float, 64> monitorChannelTrimDB{};
    std::optional<SpeakerLayout> sourceLayoutStorage;
    const SpeakerLayout& sourceLayout = layoutOrStereo(p.source.layoutName, sourceLayoutStorage);
    for (std::size_t k = 0; k < p.main.owners.size(); ++k) {
        // Owner 0 is always the primary and writes all its mapped channels. Each later owner
        // writes only the channels ownerIndex assigns to it, overwriting the primary there.
        const Rovoruv& owner = k == 0 ? p.primary : p.main.owners[k];
        std::optional<SpeakerLayout> storage;
        const SpeakerLayout& layout = layoutOrStereo(owner.layoutName, storage);
        for (std::size_t i = 0; i < layout.speakers.size() && i < owner.channelMap.size(); ++i) {
            const std::int64_t c = owner.channelMap[i];
            if (!inTable(c)) continue;
            const auto ci = static_cast<std::size_t>(c);
            if (k != 0 && p.ownerIndex[ci] != static_cast<std::int64_t>(k)) continue;
            monitorChannelTrimDB[ci] = i < owner.channelTrimDB.size() ? owner.channelTrimDB[i] : 0.0f;
            // The source trim for a speaker comes from the programme channel with the same label
            // (L and R swapped under flip); unmatched labels leave 0.
            const auto index =
                sourceLayout.indexOfProgramme(programmeLabel(layout.speakers[i].label, snapshot.flipLR));
            if (index && *index >= 0 && static_cast<std::size_t>(*index) < p.source.channelMap.size() &&
                static_cast<std::size_t>(*index) < p.source.channelTrimDB.size()) {
                sourceChannelTrimDB[ci] = p.source.channelTrimDB[static_cast<std::size_t>(*index)];
            }
        }
    }

    // 21: the gain law, channel by channel.
    const ChannelFlags flags = channelFlags();
    const auto& dedicated = p.mainBassManagementPlan.subChannels;
    const auto& shared = p.mainBassManagementPlan.lfeSubChannels;
    std::array<float, 64> trimLinear{};
    std::array<bool, 64> ownerMuted{};
    for (std::size_t c = 0; c < 64; ++c) {
        const auto channel = static_cast<std::int64_t>(c);
        const RoutingPublicationRules::ChannelFlags f{flags.userMutes[c], flags.roomMutes[c], flags.userSolos[c],
                                                      flags.roomSolos[c]};
        const std::int64_t k = p.ownerIndex[c];
        const Rovoruv* owner = k >= 0 && static_cast<std::size_t>(k) < p.main.owners.size()
                                   ? &p.main.owners[static_cast<std::size_t>(k)]
                                   : nullptr;
        ownerMuted[c] = owner && owner->muted;
        RoutingPublicationRules::ChannelState state;
        // Channels held by a cue output use that output's mute and trims instead of the main
        // owner's.
        const auto cue = p.cueChannelOwners.find(channel);
        if (cue != p.cueChannelOwners.end()) {
            const Rovoruv& cueOutput = cue->second;
            RoutingPublicationRules::CueChannel in;
            in.live = p.mask[c];
            in.flags = f;
            in.cueMuted = cueOutput.muted;
            in.cueTrimDB = cueOutput.trimDB;
            const auto at = std::find(cueOutput.channelMap.begin(), cueOutput.channelMap.end(), channel);
            if (at != cueOutput.channelMap.end()) {
                const auto i = static_cast<std::size_t>(at - cueOutput.channelMap.begin());
                if (i < cueOutput.channelTrimDB.size()) in.channelTrimDB = cueOutput.channelTrimDB[i];
                std::optional<SpeakerLayout> storage;
                const SpeakerLayout& layout = layoutOrStereo(cueOutput.layoutName, storage);
                if (i < layout.speakers.size()) {
                    const std::string& label = layout.speakers[i].label;
                    // The L speaker takes cuePhaseL, the R speaker takes cuePhaseR, and any other
                    // label is not inverted.
                    in.phaseInverted = label == "L" ? cueOutput.cuePhaseL : label == "R" && cueOutput.cuePhaseR;
                }
            }
            state = RoutingPublicationRules::cueChannel(in);
        } else {
            RoutingPublicationRules::MainChannel in{
                .live = p.mask[c],
                .flags = f,
                .sourceMuted = p.source.muted,
                .ownerMuted = ownerMuted[c],
                .monitorChannelTrimDB = monitorChannelTrimDB[c],
                .sourceChannelTrimDB = sourceChannelTrimDB[c],
                .sourceTrimDB = p.source.trimDB,
                .ownerTrimDB = owner ? owner->trimDB : 0.0f,
                .ownerDownmix = owner && owner->renderer == MonitorRenderer::dolbyDownmix,
                .sharedSub = shared.contains(channel),
                .soloedSub = p.soloSubChannels.contains(channel)};
            // Dedicated sub channels and shared LFE sub channels go through the sub rule; every
            // other channel uses the main rule.
            state = dedicated.contains(channel) || shared.contains(channel)
                        ? RoutingPublicationRules::mainSubChannel(in)
                        : RoutingPublicationRules::mainChannel(in);
        }
        engine_->setOutputMuted(channel, state.muted);
        {
            std::lock_guard guard(stateLock_);
            ++setOutputMutedCallCount_;
        }
        engine_->setOutputSoloed(channel, state.soloed);
        // Polarity is written only when the rule returns a value, otherwise the engine's current
        // setting stays.
        if (state.phaseInverted) engine_->setPhaseInverted(channel, *state.phaseInverted);
        engine_->setOutputTrim(channel, state.linearTrim);
        trimLinear[c] = state.linearTrim;
    }
    // 22.
    std::lock_guard guard(stateLock_);
    // Trims, mask and owner mutes are stored together under one lock, so readers see a consistent
    // set.
    lastAppliedTrimLinear_ = trimLinear;
    currentRoutedMask_ = p.mask;
    currentOwnerMuted_ = ownerMuted;
}

void EngineBridge::publishLoudness(const RoutingSnapshot& snapshot, const Plan& p) {
    const double statsRate = engine_->stats().sampleRate;
    // When stats report no sample rate, 48000 is used so the key and meter rate stay defined.
    const double rate = statsRate > 0 ? statsRate : 48000.0;
    const auto& config = snapshot.config;
    if (const auto layout = SpeakerLayout::layout(p.source.layoutName)) {
        // The key combines source id, input UID, layout and rate; a change in any of them
        // reconfigures and resets the capture meter, while an unchanged key keeps accumulated
        // loudness.
        const std::string key = p.source.id + "_" + (config.inputBus.device ? config.inputBus.device->uid : "") + "_" +
                                p.source.layoutName + "_" + IdentityText::number(rate);
        if (key != lastLoudnessKey_) {
            lastLoudnessKey_ = key;
            engine_->setLoudnessChannels(loudnessChannels(p.source.channelMap, *layout), rate);
            {
                std::lock_guard guard(stateLock_);
                ++loudnessResetCount_;
            }
            engine_->resetLoudness();
        }
    }
    if (const auto layout = SpeakerLayout::layout(p.primary.layoutName)) {
        // Same scheme for the output meter, keyed by the primary output and the output bus device.
        const std::string key = p.primary.id + "_" + (config.outputBus.device ? config.outputBus.device->uid : "") +
                                "_" + p.primary.layoutName + "_" + IdentityText::number(rate);
        if (key != lastOutputLoudnessKey_) {
            lastOutputLoudnessKey_ = key;
            lastOutputLoudnessChannels_ = loudnessChannels(p.primary.channelMap, *layout);
            engine_->setOutputLoudnessChannels(lastOutputLoudnessChannels_, rate);
            {
                std::lock_guard guard(stateLock_);
                ++outputLoudnessResetCount_;
            }
            engine_->resetOutputLoudness();
        }
    }
    bool enabled = false;
    {
        std::lock_guard guard(stateLock_);
        enabled = isLoudnessEnabled_;
    }
    // Capture loudness needs both the global loudness flag and the source's own lufsOn; output
    // loudness follows the primary alone.
    engine_->setCaptureLoudnessEnabled(enabled && p.source.lufsOn);
    engine_->setOutputLoudnessEnabled(p.primary.lufsOn);
}

void EngineBridge::publishCueGainDomains(const RoutingSnapshot& snapshot,
                                         const std::optional<CueRoutingRuntime::Transport>&) {
    // With cue enabled the cue programme is published and nothing below runs.
    if (snapshot.cueEnabled) {
        // The cue programme publishes its own domains; this release never enables it here.
        seams_->publishCueProgramme();
        return;
    }
    {
        // With cue disabled the runtime is reset, cues 1-4 are muted, all 64 channels go to gain
        // domain 0, and arming and control states are cleared.
        std::lock_guard guard(stateLock_);
        cueRoutingRuntime_ = CueRoutingRuntime{};
    }
    for (std::int64_t cue = 1; cue <= 4; ++cue) engine_->setCueMuted(cue, true);
    engine_->setGainDomains(std::vector<std::int64_t>(64, 0));
    std::lock_guard guard(stateLock_);
    cueProgrammeArmed_.fill(false);
    cueProgrammeControlStates_.fill(CueProgrammeControlState{});
}

void EngineBridge::reconcileTalkback(const RoutingSnapshot& snapshot) {
    const MonitorControllerStats stats = engine_->stats();
    // Talkback health is read only with a cue programme; otherwise the stopped report.
    TalkbackControlRuntime::Health health = TalkbackControlRuntime::Health::stopped(snapshot.cueGeneration);
    health.running = stats.isRunning;
    const bool autoDim = preferences()->boolValue("pref.dimWhenTalkback");
    std::lock_guard guard(stateLock_);
    if (health.generation != cueRoutingGeneration_) health = TalkbackControlRuntime::Health::stopped(cueRoutingGeneration_);
    const auto result = talkbackControlRuntime_.reconcile(health, stats.dimmed, autoDim);
    // The engine is written only where the reconciled talkback or dim state differs from its
    // stats.
    if (result.active != stats.talkbackEnabled) engine_->setTalkbackEnabled(result.active);
    if (result.dimmed != stats.dimmed) engine_->setDimmed(result.dimmed);
}

void EngineBridge::applyPhaseForSelectedMonitor(const RoutingSnapshot& snapshot) {
    const auto monitor = snapshot.selectedMonitor();
    if (!monitor) return;
    std::optional<SpeakerLayout> storage;
    const SpeakerLayout& layout = layoutOrStereo(monitor->layoutName, storage);
    const auto l = speakerIndex(layout, "L");
    const auto r = speakerIndex(layout, "R");
    // Both L and R must exist; if either is missing both channels get -1, which fails inTable, so
    // neither is written.
    const bool both = l && r;
    const std::int64_t left = both && *l < monitor->channelMap.size() ? monitor->channelMap[*l] : -1;
    const std::int64_t right = both && *r < monitor->channelMap.size() ? monitor->channelMap[*r] : -1;
    if (inTable(left)) engine_->setPhaseInverted(left, snapshot.phaseL);
    if (inTable(right)) engine_->setPhaseInverted(right, snapshot.phaseR);
}

void EngineBridge::publishActiveConflicts(const std::vector<ActiveConflict>& conflicts) {
    // Equality ignores loserName, so a rename alone counts as unchanged and does not flash a
    // status.
    bool equal = false;
    {
        std::lock_guard guard(stateLock_);
        equal = lastActiveConflicts_.size() == conflicts.size() &&
                std::equal(conflicts.begin(), conflicts.end(), lastActiveConflicts_.begin(),
                           [](const ActiveConflict& a, const ActiveConflict& b) {
                               return a.loserID == b.loserID && a.winnerName == b.winnerName &&
                                      a.channels == b.channels;
                           });
        lastActiveConflicts_ = conflicts;
    }
    // The callback always receives the list; the status flash only fires when the list changed.
    const auto deliver = [conflicts, equal](EngineBridge& bridge) {
        if (bridge.onActiveConflictsChanged) bridge.onActiveConflictsChanged(conflicts);
        if (equal) return;
        if (const auto message = conflictStatusMessage(conflicts)) bridge.flashStatus(*message);
    };
    // Off the main thread, delivery is posted to the main queue with a copy of conflicts captured
    // in the lambda.
    if (platform::MainQueue::isMainThread()) {
        deliver(*this);
    } else {
        postToMain(deliver);
    }
}

}  // namespace zevro
