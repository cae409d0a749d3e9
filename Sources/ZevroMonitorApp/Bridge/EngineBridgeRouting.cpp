/*
 * Runs one routing pass from the model to the engine. applyRouting works on the main thread:
 * routingPrelude compares the new main insert rack with the last one and mutes on a structural
 * change. The recorded rack and a routing snapshot are then carried to the engine queue, which
 * configures the output audio units and calls applyRoutingInternal. planPass turns the snapshot
 * into 64-entry route and mask tables by layering the main route plan, satellites, conflicts, mix
 * slots, and the audio unit, bass management, headphone EQ, source insert and latency plans. While
 * the engine runs, planPass holds the result for programme publication before publishPass
 * completes the pass. Plan errors and the selected monitor are shared with other threads under
 * stateLock_.
 */
#include <algorithm>
#include <cstdio>
#include <sstream>

#include "ZevroMonitorApp/Bridge/RoutingPassPlan.h"
#include "ZevroMonitorApp/Model/AppModel.h"
#include "ZevroMonitorApp/Model/RoutingModelBinding.h"
#include "ZevroMonitorApp/Planners/CueBassManagement.h"
#include "ZevroMonitorApp/Planners/OutputLatencyPlans.h"

namespace zevro {

// The caller keeps the optional, so the returned reference stays valid as long as that storage
// lives. An unknown name falls back to the 2.0 layout.
const SpeakerLayout& layoutOrStereo(const std::string& name, std::optional<SpeakerLayout>& storage) {
    storage = SpeakerLayout::layout(name);
    return storage ? *storage : SpeakerLayout::layout2_0();
}

std::optional<std::size_t> speakerIndex(const SpeakerLayout& layout, std::string_view label) {
    for (std::size_t i = 0; i < layout.speakers.size(); ++i) {
        if (layout.speakers[i].label == label) return i;
    }
    return std::nullopt;
}

// A channel counts as active when the main plan masks it in or the primary claims it.
std::set<std::int64_t> activeChannels(const RoutingEngine::MainRoutePlan& main) {
    std::set<std::int64_t> channels;
    for (std::size_t c = 0; c < main.mask.size(); ++c) {
        if (main.mask[c] || main.primaryClaims[c]) channels.insert(static_cast<std::int64_t>(c));
    }
    return channels;
}

// Converts each planned slot to the controller's form, copying its coefficients into the slot's
// own container.
std::vector<MonitorController::MixSlot> engineSlots(const RoutingEngine::MixSlotPlan& mix) {
    std::vector<MonitorController::MixSlot> slots;
    for (const auto& slot : mix.slots) slots.push_back({slot.outCh, {slot.coeff.begin(), slot.coeff.end()}});
    return slots;
}

namespace {

// Drops the saved plugin state, so the comparison in routingPrelude sees only structural changes
// to the chain.
AudioUnitRackConfiguration withoutStates(AudioUnitRackConfiguration configuration) {
    for (AudioUnitInsert& insert : configuration.inserts) insert.state.reset();
    return configuration;
}

std::string channelList(const std::vector<std::int64_t>& channels) {
    std::string text = "[";
    for (std::size_t i = 0; i < channels.size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(channels[i]);
    }
    return text + "]";
}

// Example: [5,3,5,1] becomes [1,3,5].
std::vector<std::int64_t> sortedUnique(std::vector<std::int64_t> channels) {
    std::sort(channels.begin(), channels.end());
    channels.erase(std::unique(channels.begin(), channels.end()), channels.end());
    return channels;
}

}  // namespace

void EngineBridge::applyRouting(bool sync) {
    // Off the main thread, an asynchronous pass is re-posted to the main thread. A synchronous one
    // throws logic_error instead, since it cannot wait there.
    if (!platform::MainQueue::isMainThread()) {
        // The prelude reads the model and may CUT: that is main-thread work.
        if (sync) throw std::logic_error("EngineBridge::applyRouting(sync) belongs to the main thread");
        postToMain([](EngineBridge& bridge) { bridge.applyRouting(false); });
        return;
    }
    routingPrelude();
    // Copied after the prelude, so the engine task configures the rack the prelude has just
    // recorded.
    const AudioUnitRackConfiguration configuration = lastOutputPluginConfiguration_;
    RoutingSnapshot snapshot = routingSnapshot();
    std::weak_ptr<EngineBridge> weak = weak_from_this();
    // The task holds only a weak reference; if the bridge is destroyed before the queue runs it,
    // the task does nothing.
    auto task = [weak, configuration, snapshot = std::move(snapshot)] {
        auto bridge = weak.lock();
        if (!bridge) return;
        try {
            // The second argument is true while the engine has no positive render sample rate. If
            // configuring the units throws, output is muted but the routing below is still
            // applied.
            bridge->engine_->configureOutputAudioUnits(configuration, !(bridge->engine_->renderSampleRate() > 0));
        } catch (const std::exception&) {
            bridge->engine_->setMuted(true);
        }
        bridge->applyRoutingInternal(snapshot, std::nullopt, false);
    };
    if (sync) {
        syncOnEngineQueue(task);
    } else {
        engineQueue_->async(std::move(task));
    }
}

void EngineBridge::syncOnEngineQueue(const std::function<void()>& task) {
    // A start on the queue can hold the main thread for seconds: keep the
    // longest wait, and say so when it grows past what a window notices.
    const auto clocks = deps_.clocks ? deps_.clocks : platform::Clocks::system();
    // Falls back to the system clocks when none are injected.
    const double began = clocks->monotonicNow();
    engineQueue_->sync(task);
    const double waited = clocks->monotonicNow() - began;
    bool longest = false;
    {
        std::lock_guard guard(stateLock_);
        if (waited > longestEngineQueueWait_) {
            longestEngineQueueWait_ = waited;
            longest = true;
        }
    }
    // Logs only a new maximum of at least 0.1 s. For example, waits of 0.05, 0.3 and 0.2 s produce
    // one line, for 0.3 s.
    if (longest && waited >= 0.1) {
        char text[96];
        std::snprintf(text, sizeof text, "main thread waited %.2f s for the engine queue (longest so far)", waited);
        log(DiagCategory::engine, text);
    }
}

void EngineBridge::routingPrelude() {
    seams_->stopRoomCheck("volume");
    const std::optional<std::string> selected = model_.routingConfig().selectedMonitorID;
    // A change of selected monitor, including to or from none, prepares the seams for a switch
    // before the new rack is read.
    if (lastPluginMonitorID_ != selected) seams_->prepareForMonitorSwitch();
    lastPluginMonitorID_ = selected;
    AudioUnitRackConfiguration configuration =
        seams_->mainRackConfiguration(model_.routingConfig(), model_.allDevices());
    // A different state identity is signalled to the seams before the structural comparison below.
    if (configuration.stateIdentity != lastOutputPluginConfiguration_.stateIdentity) {
        seams_->prepareForMainOwnerChange();
    }
    // Mutes only when the chain changed structurally and the old or the new chain has inserts. Two
    // empty chains never mute.
    const bool changed = withoutStates(configuration) != withoutStates(lastOutputPluginConfiguration_);
    if (changed && (!configuration.inserts.empty() || !lastOutputPluginConfiguration_.inserts.empty())) {
        // A changed main insert chain always starts behind CUT.
        setMuted(true);
    }
    lastOutputPluginConfiguration_ = std::move(configuration);
}

// planPass can stop early after silencing for a missing binding; only a completed plan is
// published.
void EngineBridge::applyRoutingInternal(const RoutingSnapshot& snapshot,
                                        const std::optional<CueRoutingRuntime::Transport>& fixture,
                                        bool programmeInFlight) {
    Plan plan;
    if (!planPass(snapshot, fixture, programmeInFlight, plan)) return;
    publishPass(snapshot, fixture, plan);
}

bool EngineBridge::planPass(const RoutingSnapshot& snapshot, const std::optional<CueRoutingRuntime::Transport>& fixture,
                            bool programmeInFlight, Plan& p) {
    const RoutingConfig& config = snapshot.config;
    // Recorded before any early return, so it reflects the snapshot even when nothing gets routed.
    const std::optional<Rovoruv> monitor = snapshot.selectedMonitor();
    {
        std::lock_guard guard(stateLock_);
        engineSelectedMonitor_ = monitor;
    }
    const std::optional<Source> source = snapshot.selectedSource();
    // A missing source or monitor, a non-main primary, or an absent output interface each silence
    // output with a reason and end the pass.
    if (!source || !monitor) {
        silenceForMissingBinding(!monitor ? "No monitor selected" : "No source selected");
        return false;
    }
    if (monitor->role != MonitorRole::main) {
        silenceForMissingBinding("Primary output must be Main");
        return false;
    }
    p.source = *source;
    p.monitor = *monitor;

    // A fixture, when given, supplies the rates and output channel count instead of the engine.
    p.renderRate = fixture ? fixture->sampleRate : engine_->renderSampleRate();
    p.renderChannels = fixture ? fixture->outputChannels : engine_->renderChannels();
    p.captureRate = fixture ? fixture->sampleRate : engine_->captureSampleRate();
    // Without an input device, the input width defaults to 64.
    p.inputChannels = config.inputBus.device ? config.inputBus.device->inputChannels : 64;
    p.binding = snapshot.outputBinding(*system_);
    // The binding's combined channel count takes priority. With nothing bound, the bus device's
    // output count is used, or 64 when there is no device.
    if (p.binding.totalChannels() >= 1) {
        p.outputChannels = p.binding.totalChannels();
    } else {
        p.outputChannels = config.outputBus.device ? config.outputBus.device->outputChannels : 64;
    }

    const std::optional<std::int64_t> offset = p.binding.offset(p.monitor);
    if (!offset) {
        log(DiagCategory::routing, "selected output '" + p.monitor.name +
                                       "' is on an interface that is not present (" +
                                       p.monitor.deviceUID.value_or("?") + ") — nothing routed");
        silenceForMissingBinding("Output interface offline");
        return false;
    }
    // The primary and all bus monitors are shifted by their interface offsets into absolute
    // channels of the bound output.
    p.primary = RoutingModelBinding::absolute(p.monitor, *offset);
    p.monitors = RoutingModelBinding::absoluteMonitors(config.outputBus, p.binding);
    // With cue off, only main monitors take part in the plans below.
    if (!snapshot.cueEnabled) {
        std::erase_if(p.monitors, [](const Rovoruv& m) { return m.role != MonitorRole::main; });
    }
    const std::vector<std::string> activeIDs = config.activeMonitorIDs();
    const std::set<std::string> processing = OutputHeadphoneEQPlans::processingIDs(config, snapshot.outputPluginRacks);
    const int inputs = static_cast<int>(p.inputChannels);
    const int outputs = static_cast<int>(p.outputChannels);
    p.main = RoutingEngine::buildMainRoutePlan({.source = p.source,
                                                .primary = p.primary,
                                                .monitors = p.monitors,
                                                .activeMonitorIDs = activeIDs,
                                                .inputChannels = inputs,
                                                .outputChannels = outputs,
                                                .flipLR = snapshot.flipLR,
                                                .processingMonitorIDs = processing});
    // The main plan's route, mask and owners are copied into the pass tables, which the steps
    // below widen and narrow.
    for (std::size_t c = 0; c < 64; ++c) {
        p.route[c] = p.main.route[c];
        p.mask[c] = p.main.mask[c];
        p.ownerIndex[c] = p.main.ownerIndex[c];
    }

    // Satellite outputs: the lanes belong to the start; the pass keeps them current.
    std::set<std::string> sinkUIDs;
    // Satellites are wanted when an active non-primary monitor names a device that is not a bound
    // sink, or when no sinks are bound.
    for (const AudioDeviceInfo& d : p.binding.devices) sinkUIDs.insert(d.uid);
    const bool wantsSatellites = std::any_of(
        config.outputBus.monitors.begin(), config.outputBus.monitors.end(), [&](const Rovoruv& m) {
            return m.isActive && m.id != p.monitor.id && m.deviceUID && !m.deviceUID->empty() &&
                   (sinkUIDs.empty() || !sinkUIDs.contains(*m.deviceUID));
        });
    std::vector<SatellitePlanEntry> satellitePlan;
    if (wantsSatellites) {
        satellitePlan = RoutingModelBinding::satellitePlan(config, snapshot.devicesOrEnumerated(*system_), sinkUIDs,
                                                           snapshot.flipLR);
    }
    std::set<std::string> plannedUIDs;
    for (const SatellitePlanEntry& e : satellitePlan) plannedUIDs.insert(e.device.uid);
    std::vector<std::pair<std::uint32_t, std::int64_t>> running;
    for (const SatelliteStatus& s : engine_->satelliteStatus()) running.emplace_back(s.deviceID, s.channels);
    // Satellite routes go to the engine only when the seams return some for the planned and
    // running devices.
    const auto routes = seams_->satelliteRoutesToPublish(satellitePlan, running);
    if (!routes.empty()) engine_->setSatelliteRoutes(routes);
    if (engine_->isRunning()) {
        std::set<std::string> started;
        {
            std::lock_guard guard(stateLock_);
            started = startedSatelliteUIDs_;
        }
        // Outside a switch, a mismatch between planned and started satellite devices requests a
        // rebind. A match clears the rebind key on the main thread.
        if (!isSwitching_.load() && plannedUIDs != started) {
            seams_->requestSatelliteRebind();
        } else if (plannedUIDs == started) {
            postToMain([](EngineBridge& bridge) { bridge.lastSatelliteRebindKey_ = std::string(); });
        }
    }

    // Other active outputs.
    if (activeIDs.size() >= 2) {
        // Other active outputs whose interface is missing are reported as conflicts with "engine",
        // unless they are planned as satellites. Outputs whose renderer is primary-only get only a
        // log line.
        for (const std::string& id : activeIDs) {
            if (id == p.monitor.id) continue;
            const auto& all = config.outputBus.monitors;
            const auto other = std::find_if(all.begin(), all.end(), [&](const Rovoruv& m) { return m.id == id; });
            if (other == all.end()) continue;
            const auto otherOffset = p.binding.offset(*other);
            if (!otherOffset) {
                if (plannedUIDs.contains(other->deviceUID.value_or(""))) continue;
                log(DiagCategory::device, "0158: output '" + other->name + "' interface offline — skipped");
                p.conflicts.push_back({other->id, other->name, "engine", {}});
            } else if (RoutingConfig::rendererIsPrimaryOnly(RoutingModelBinding::absolute(*other, *otherOffset).renderer)) {
                log(DiagCategory::device,
                    "0158: '" + other->name + "' renderer ignored (one spatial output at a time)");
            }
        }
    }

    // Route conflicts.
    auto findMonitor = [&](const std::string& id) -> const Rovoruv* {
        const auto it = std::find_if(p.monitors.begin(), p.monitors.end(), [&](const Rovoruv& m) { return m.id == id; });
        return it == p.monitors.end() ? nullptr : &*it;
    };
    // A conflict from the main plan is kept only when both of its monitors are in this pass's
    // monitor list.
    for (const auto& conflict : p.main.conflicts) {
        const Rovoruv* loser = findMonitor(conflict.loserID);
        const Rovoruv* winner = findMonitor(conflict.winnerID);
        if (!loser || !winner) continue;
        log(DiagCategory::device, "0158: output '" + loser->name + "' ch " + channelList(conflict.channels) +
                                      " conflicts with '" + winner->name + "' — skipped");
        p.conflicts.push_back({loser->id, loser->name, winner->name, conflict.channels});
    }

    for (const Rovoruv& m : p.monitors) {
        if (m.role != MonitorRole::main) p.cueMonitors.push_back(m);
    }
    p.ownerIDs = p.main.channelOwnerIDs();
    const std::vector<Source> captured = config.inputBus.capturedSources();
    const RoutingEngine::Profiles* profiles = snapshot.rendererProfiles ? &*snapshot.rendererProfiles : nullptr;
    RoutingEngine::Profiles noProfiles;
    p.mix = RoutingEngine::buildMixSlotsDetailed({.sources = captured,
                                                  .monitors = p.monitors,
                                                  .inputChannels = inputs,
                                                  .outputChannels = outputs,
                                                  .selectedSourceID = config.selectedSourceID,
                                                  .selectedMonitorID = config.selectedMonitorID,
                                                  .activeMonitorIDs = activeIDs,
                                                  .flipLR = snapshot.flipLR,
                                                  .channelOwnerIDs = p.ownerIDs,
                                                  .rejectedMonitorIDs = {},
                                                  .profiles = profiles ? profiles : &noProfiles});
    // Cue pairs reach the later plans only with cue enabled, but the mask step further down uses
    // every pair in p.mix.cuePairs regardless.
    if (snapshot.cueEnabled) p.pairs = p.mix.cuePairs;

    // Every channel with an owner is passed as reserved to cue audio unit planning.
    std::set<std::int64_t> reserved;
    for (std::size_t c = 0; c < p.ownerIDs.size(); ++c) {
        if (p.ownerIDs[c]) reserved.insert(static_cast<std::int64_t>(c));
    }
    const std::optional<std::string> busUID =
        config.outputBus.device ? std::optional(config.outputBus.device->uid) : std::nullopt;
    p.cueAudioUnitTargets = seams_->cueAudioUnitTargets({p.cueMonitors, p.pairs, reserved, snapshot.outputPluginRacks,
                                                         snapshot.cueGeneration, snapshot.cueAudioUnitEpochs, busUID,
                                                         p.binding.offsets});
    p.cueBassManagementTargets =
        CueBassManagement::configurations(p.cueMonitors, p.pairs, snapshot.cueGeneration, busUID, p.binding.offsets);
    // The route is replaced by the one left after the slot quota, while the mask still comes from
    // the main plan.
    const RoutingEngine::Channels quotaRoute = RoutingEngine::routeAfterSlotQuota(p.main, p.mix);
    for (std::size_t c = 0; c < 64; ++c) p.route[c] = quotaRoute[c];

    // When the snapshot lists no devices, the bound devices stand in as the available ones.
    p.available = snapshot.allDevices.empty() ? p.binding.devices : snapshot.allDevices;
    const std::set<std::int64_t> active = activeChannels(p.main);
    p.mainAudioUnitPlan = seams_->mainAudioUnitPlan({config, p.binding, p.available, p.ownerIDs, active,
                                                     p.mix.quotaRejected, snapshot.outputPluginRacks,
                                                     snapshot.cueGeneration});
    {
        std::lock_guard guard(stateLock_);
        mainAudioUnitPlanErrors_ = p.mainAudioUnitPlan.errors;
    }
    // Processed channels are the active ones minus those the main audio unit plan refused. Bass
    // management and headphone EQ are planned over these only.
    std::set<std::int64_t> processedChannels;
    std::set_difference(active.begin(), active.end(), p.mainAudioUnitPlan.refusedChannels.begin(),
                        p.mainAudioUnitPlan.refusedChannels.end(),
                        std::inserter(processedChannels, processedChannels.end()));
    p.mainBassManagementPlan =
        MainBassManagement::configurations({config, p.source, p.binding, p.available, p.ownerIDs, processedChannels,
                                            p.mix.quotaRejected, snapshot.flipLR, snapshot.cueGeneration});
    {
        std::lock_guard guard(stateLock_);
        mainBassManagementPlanErrors_ = p.mainBassManagementPlan.errors;
    }
    p.headphonePlan = OutputHeadphoneEQPlans::configurations({config, p.binding, p.available, p.ownerIDs,
                                                              processedChannels, p.mix.quotaRejected, p.pairs,
                                                              snapshot.cueGeneration, snapshot.cueAudioUnitEpochs});

    // Widen and narrow the live mask.
    const auto& refused = p.mainAudioUnitPlan.refusedChannels;
    // Order matters, because later steps override earlier ones. Headphone EQ and main audio unit
    // channels are masked in first. Refused channels are then masked out and unrouted. Cue pair
    // and sub channels are masked in after that.
    for (const OutputHeadphoneEQTarget& target : p.headphonePlan.targets) {
        for (const std::int64_t c : {target.configuration.leftChannel, target.configuration.rightChannel}) {
            if (inTable(c) && !refused.contains(c)) p.mask[static_cast<std::size_t>(c)] = true;
        }
    }
    for (const OutputAudioUnitTarget& target : p.mainAudioUnitPlan.targets) {
        for (const std::int64_t c : target.channels) {
            if (inTable(c)) p.mask[static_cast<std::size_t>(c)] = true;
        }
    }
    for (const std::int64_t c : refused) {
        if (!inTable(c)) continue;
        p.mask[static_cast<std::size_t>(c)] = false;
        p.route[static_cast<std::size_t>(c)] = -1;
    }
    // Each cue pair channel is masked in and owned by its cue monitor, and only the left and right
    // channels are set in cuePairMask. Pairs whose monitor is not a cue monitor of this pass are
    // skipped.
    for (const RoutingEngine::CuePair& pair : p.mix.cuePairs) {
        const auto owner = std::find_if(p.cueMonitors.begin(), p.cueMonitors.end(),
                                        [&](const Rovoruv& m) { return m.id == pair.monitorID; });
        if (owner == p.cueMonitors.end()) continue;
        for (const std::int64_t c : pair.channels()) {
            if (!inTable(c)) continue;
            const auto i = static_cast<std::size_t>(c);
            p.mask[i] = true;
            p.cuePairMask[i] = c == pair.left || c == pair.right;
            p.cueChannelOwners[c] = *owner;
        }
    }
    // Main subs and shared LFE subs are merged into one set, and refused ones stay off.
    const auto& sharedSubs = p.mainBassManagementPlan.lfeSubChannels;
    std::set<std::int64_t> subs = p.mainBassManagementPlan.subChannels;
    subs.insert(sharedSubs.begin(), sharedSubs.end());
    for (const std::int64_t c : subs) {
        if (!inTable(c) || refused.contains(c)) continue;
        p.mask[static_cast<std::size_t>(c)] = true;
        // A dedicated sub is fed by bass management alone.
        if (!sharedSubs.contains(c)) p.route[static_cast<std::size_t>(c)] = -1;
    }
    for (const OutputBassManagementTarget& target : p.mainBassManagementPlan.targets) {
        for (const BMSubConfig& sub : target.configuration.subs) {
            // Collects the output channels of subs marked solo, skipping those with a negative
            // channel.
            if (sub.solo && sub.outCh >= 0) p.soloSubChannels.insert(sub.outCh);
        }
    }
    // Any channel still unmasked is unrouted, so the route table never feeds a masked-out channel.
    for (std::size_t c = 0; c < 64; ++c) {
        if (!p.mask[c]) p.route[c] = -1;
    }
    // Cue pair sub channels stay masked in but get no direct route.
    for (const RoutingEngine::CuePair& pair : p.mix.cuePairs) {
        for (const std::int64_t c : pair.subChannels) {
            if (inTable(c)) p.route[static_cast<std::size_t>(c)] = -1;
        }
    }

    // Source inserts.
    std::vector<AudioDeviceInfo> sourceDevices = snapshot.allDevices;
    // When the snapshot lists no devices, source insert planning is offered only the input bus
    // device.
    if (sourceDevices.empty() && config.inputBus.device) sourceDevices.push_back(*config.inputBus.device);
    RoutingEngine::Channels routeChannels{};
    std::vector<bool> activeMask(64, false);
    // Source planning takes the final route and mask as int and bool tables.
    for (std::size_t c = 0; c < 64; ++c) {
        routeChannels[c] = static_cast<int>(p.route[c]);
        activeMask[c] = p.mask[c];
    }
    p.sourcePlan = SourceAudioUnitPlans::make({.config = config,
                                               .available = sourceDevices,
                                               .monitors = p.monitors,
                                               .main = p.main,
                                               .slots = p.mix,
                                               .route = routeChannels,
                                               .activeMask = activeMask,
                                               .width = outputs,
                                               .flipLR = snapshot.flipLR,
                                               .profiles = profiles ? profiles : &noProfiles,
                                               .processingIDs = OutputHeadphoneEQPlans::processingIDs(
                                                   config, snapshot.outputPluginRacks),
                                               .epoch = snapshot.cueGeneration,
                                               .cueEnabled = snapshot.cueEnabled});
    {
        std::lock_guard guard(stateLock_);
        sourceAudioUnitPlanErrors_ = p.sourcePlan.errors;
    }

    // Programme groups: which outputs fall silent with a failing source chain.
    struct Group {
        // A group links one programme's input channels to every output they reach, so a failing
        // source chain can be mapped to all of them.
        std::vector<std::int64_t> inputs;
        std::vector<std::int64_t> outputs;
    };
    std::vector<Group> groups;
    std::set<std::string> ownerIDSet;
    for (const auto& id : p.ownerIDs) {
        if (id) ownerIDSet.insert(*id);
    }
    // Quota-rejected owners and owners with no live channel form no group. Each remaining owner's
    // outputs are its live channels plus the channels of its bass management target.
    for (const std::string& id : ownerIDSet) {
        if (p.mix.quotaRejected.contains(id)) continue;
        Group g;
        for (std::size_t c = 0; c < 64 && c < p.ownerIDs.size(); ++c) {
            if (p.ownerIDs[c] == id && p.mask[c]) g.inputs.push_back(static_cast<std::int64_t>(c));
        }
        if (g.inputs.empty()) continue;
        g.outputs = g.inputs;
        for (const OutputBassManagementTarget& target : p.mainBassManagementPlan.targets) {
            if (target.id != id) continue;
            const auto channels = target.channels();
            g.outputs.insert(g.outputs.end(), channels.begin(), channels.end());
            break;
        }
        groups.push_back(std::move(g));
    }
    if (snapshot.cueEnabled) {
        // Each cue pair forms a group fed by its left and right channels that reaches all of its
        // channels.
        for (const RoutingEngine::CuePair& pair : p.mix.cuePairs) groups.push_back({{pair.left, pair.right}, pair.channels()});
    }
    // Returns the outputs of every group whose inputs touch the given feeds, sorted and without
    // duplicates. Example: groups {in [0,1], out [0,1,3]} and {in [4,5], out [4,5]} with feeds [1]
    // give [0,1,3].
    auto failureOutputs = [&](const std::vector<std::int64_t>& feeds) {
        std::vector<std::int64_t> outputsHeld;
        for (const Group& g : groups) {
            const bool shares = std::any_of(g.inputs.begin(), g.inputs.end(), [&](std::int64_t c) {
                return std::find(feeds.begin(), feeds.end(), c) != feeds.end();
            });
            if (shares) outputsHeld.insert(outputsHeld.end(), g.outputs.begin(), g.outputs.end());
        }
        return sortedUnique(std::move(outputsHeld));
    };
    if (p.sourcePlan.targets) {
        std::vector<SourceAudioUnitTarget> targets = *p.sourcePlan.targets;
        for (SourceAudioUnitTarget& target : targets) {
            std::vector<std::int64_t> feeds;
            for (const SourceAudioUnitSend& send : target.sends) {
                // A send counts as a feed only if at least one of its weights is non-zero.
                if (std::any_of(send.weights.begin(), send.weights.end(), [](float w) { return w != 0.0f; })) {
                    feeds.push_back(send.outputChannel);
                }
            }
            if (target.rendererOutput) {
                feeds.insert(feeds.end(), target.rendererOutput->channels.begin(),
                             target.rendererOutput->channels.end());
            }
            target.failureOutputChannels = failureOutputs(feeds);
            if (target.rendererOutput) {
                // The renderer output also gets its own failure set, computed from its channels
                // alone; the target's set already includes them.
                target.rendererOutput->failureOutputChannels = failureOutputs(target.rendererOutput->channels);
            }
        }
        p.sourceTargets = std::move(targets);
    }

    // The latency plan takes the final mask together with the bass management, cue pair and audio
    // unit targets chosen above.
    std::vector<bool> liveMask(p.mask.begin(), p.mask.end());
    p.latencyTargets = OutputLatencyPlans::make({config, p.binding, p.available, p.ownerIDs, liveMask,
                                                 p.mainBassManagementPlan.targets, p.pairs, p.mainAudioUnitPlan.targets,
                                                 p.cueAudioUnitTargets, snapshot.cueGeneration,
                                                 snapshot.cueAudioUnitEpochs});
    if (engine_->isRunning() || programmeInFlight) {
        // Plans are held only while the engine runs or a programme is in flight. The held effects
        // are the main and cue audio unit targets together.
        std::vector<OutputAudioUnitTarget> effects = p.mainAudioUnitPlan.targets;
        effects.insert(effects.end(), p.cueAudioUnitTargets.begin(), p.cueAudioUnitTargets.end());
        engine_->holdForProgrammePublication(p.sourceTargets, p.latencyTargets, effects,
                                             {p.route.begin(), p.route.end()}, engineSlots(p.mix));
    }
    return true;
}

}  // namespace zevro
