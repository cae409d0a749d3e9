/*
 * Runs one routing pass over a PlanningStudio snapshot. It resolves the output binding, plans the
 * main route, and feeds that plan's channel owners into mix-slot planning. The slots' cue pairs
 * then drive cue bass management and the live-channel mask, and the main channels, quota
 * rejections, mask and cue pairs reach the bass, headphone EQ, source AudioUnit and latency
 * planners. Every planner gets the studio's epoch, so two identical studios give equal
 * PlanningResults. busyStudio builds a large but deterministic scene for comparing passes or
 * timing them.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ZevroMonitorApp/Model/RoutingConfig.h"
#include "ZevroMonitorApp/Model/RoutingModelBinding.h"
#include "ZevroMonitorApp/Planners/CueBassManagement.h"
#include "ZevroMonitorApp/Planners/MainBassManagement.h"
#include "ZevroMonitorApp/Planners/OutputHeadphoneEQPlans.h"
#include "ZevroMonitorApp/Planners/OutputLatencyPlans.h"
#include "ZevroMonitorApp/Planners/RoutingEngine.h"
#include "ZevroMonitorApp/Planners/SourceAudioUnitPlans.h"
#include "ZevroMonitorApp/Support/PlannerFixtures.h"

namespace zevro::testing_support {

/// What one routing pass plans from: the model and device list of a snapshot.
struct PlanningStudio {
    RoutingConfig config;
    std::vector<AudioDeviceInfo> available;
    std::map<std::string, std::vector<AudioUnitInsert>> racks;
    // Defaults to the two factory profiles, so a studio works without setting this field.
    RoutingEngine::Profiles profiles = factoryProfiles();
    bool flipLR = false;
    bool cueEnabled = true;
    // The epoch is passed unchanged to every planner that takes one.
    std::uint64_t epoch = 1;
    std::vector<std::uint64_t> busEpochs{1, 1, 1, 1};
    /// Null: the downmix table resource.
    const DolbyDownmixTable::Table* table = nullptr;
};

// The defaulted equality lets a test compare two whole passes field by field.
struct PlanningResult {
    RoutingEngine::MainRoutePlan main;
    RoutingEngine::MixSlotPlan slots;
    std::vector<OutputBassManagementTarget> cueBassManagement;
    RoutingEngine::Channels route{};
    std::vector<bool> activeMask;
    MainBassManagement::Plan mainBassManagement;
    OutputHeadphoneEQPlans::Plan headphones;
    SourceAudioUnitPlans::Plan sources;
    std::vector<OutputLatencyTarget> latency;

    bool operator==(const PlanningResult&) const = default;
};

/// The planners in the order of a routing pass, wired as the engine bridge
/// wires them; the live-channel mask is the routed, claimed and cue channels.
inline PlanningResult runPlanningPass(const PlanningStudio& studio) {
    const RoutingConfig& config = studio.config;
    // The binding gives the device offsets and the total output width that every later step uses.
    const OutputBinding binding =
        RoutingModelBinding::resolveOutputBinding(config.outputBus, studio.available, config.selectedMonitorID);
    std::vector<Rovoruv> monitors = RoutingModelBinding::absoluteMonitors(config.outputBus, binding);
    // With cue off, only main-role monitors remain, so no cue target reaches slot planning or any
    // later planner.
    if (!studio.cueEnabled) std::erase_if(monitors, [](const Rovoruv& m) { return m.role != MonitorRole::main; });
    // The selected source is searched for among the captured sources only. When it is not found,
    // the default-constructed `none` stands in.
    const std::vector<Source> captured = config.inputBus.capturedSources();
    const auto selectedSource = std::find_if(captured.begin(), captured.end(),
                                             [&](const Source& s) { return s.id == config.selectedSourceID; });
    const auto primary = std::find_if(monitors.begin(), monitors.end(),
                                      [&](const Rovoruv& m) { return m.id == config.selectedMonitorID; });
    const Source none;
    const Source& source = selectedSource == captured.end() ? none : *selectedSource;
    const auto inputDevice = config.inputBus.deviceFor(source);
    // With no input device for the source, the input width falls back to the engine maximum.
    const int inputs = inputDevice ? inputDevice->inputChannels : RoutingEngine::maxChannels;
    const int outputs = static_cast<int>(binding.totalChannels());
    const std::vector<std::string> active = config.activeMonitorIDs();
    const std::set<std::string> processing = OutputHeadphoneEQPlans::processingIDs(config, studio.racks);

    PlanningResult r;
    // The main plan is built only when the selected monitor survives the filter. Otherwise r.main
    // stays default-constructed and its empty owners still feed the later planners.
    if (primary != monitors.end()) {
        r.main = RoutingEngine::buildMainRoutePlan({.source = source,
                                                    .primary = *primary,
                                                    .monitors = monitors,
                                                    .activeMonitorIDs = active,
                                                    .inputChannels = inputs,
                                                    .outputChannels = outputs,
                                                    .flipLR = studio.flipLR,
                                                    .processingMonitorIDs = processing});
    }
    // The main route's channel owners go to slot planning and to the bass, headphone and latency
    // planners, so it has to be planned first.
    const auto owners = r.main.channelOwnerIDs();
    r.slots = RoutingEngine::buildMixSlotsDetailed({.sources = captured,
                                                    .monitors = monitors,
                                                    .inputChannels = inputs,
                                                    .outputChannels = outputs,
                                                    .selectedSourceID = config.selectedSourceID,
                                                    .selectedMonitorID = config.selectedMonitorID,
                                                    .activeMonitorIDs = active,
                                                    .flipLR = studio.flipLR,
                                                    .channelOwnerIDs = owners,
                                                    .profiles = &studio.profiles,
                                                    .table = studio.table});
    std::vector<Rovoruv> cues;
    // Only cue-role monitors go to cue bass management, which pairs them with the slots' cue
    // pairs.
    std::copy_if(monitors.begin(), monitors.end(), std::back_inserter(cues), [](const Rovoruv& m) { return isCue(m.role); });
    // Without an output-bus device, no bus UID is passed.
    const std::optional<std::string> busUID =
        config.outputBus.device ? std::optional(config.outputBus.device->uid) : std::nullopt;
    r.cueBassManagement =
        CueBassManagement::configurations(cues, r.slots.cuePairs, studio.epoch, busUID, binding.offsets);
    // Combines the main plan with the slot plan's quota decisions into the final per-channel
    // route.
    r.route = RoutingEngine::routeAfterSlotQuota(r.main, r.slots);

    std::set<std::int64_t> mainChannels;
    r.activeMask.assign(RoutingEngine::maxChannels, false);
    // A channel counts as main when the main mask routes it or the primary monitor claims it. For
    // example, routed 0 and 1 plus claimed 3 give mainChannels {0, 1, 3}, all marked live.
    for (std::size_t c = 0; c < r.activeMask.size(); ++c) {
        if (!r.main.mask[c] && !r.main.primaryClaims[c]) continue;
        mainChannels.insert(static_cast<std::int64_t>(c));
        r.activeMask[c] = true;
    }
    // With cue off, the cue pairs are replaced by an empty list, so neither the mask nor the
    // headphone and latency planners see them.
    const std::vector<RoutingEngine::CuePair> pairs = studio.cueEnabled ? r.slots.cuePairs : std::vector<RoutingEngine::CuePair>{};
    for (const auto& pair : pairs) {
        // Cue pair channels are used as mask indices, so they must fall below maxChannels.
        for (const std::int64_t c : pair.channels()) r.activeMask[static_cast<std::size_t>(c)] = true;
    }

    // Main bass management gets the main channels and the slots the quota rejected.
    r.mainBassManagement = MainBassManagement::configurations({config, source, binding, studio.available, owners,
                                                               mainChannels, r.slots.quotaRejected, studio.flipLR,
                                                               studio.epoch});
    // The headphone EQ plans take the same inputs plus the live cue pairs and the per-bus epochs.
    r.headphones = OutputHeadphoneEQPlans::configurations({config, binding, studio.available, owners, mainChannels,
                                                           r.slots.quotaRejected, pairs, studio.epoch,
                                                           studio.busEpochs});
    // Source AudioUnit plans read the main plan, slots, route and live mask, so they must run
    // after all four exist.
    r.sources = SourceAudioUnitPlans::make({.config = config,
                                            .available = studio.available,
                                            .monitors = monitors,
                                            .main = r.main,
                                            .slots = r.slots,
                                            .route = r.route,
                                            .activeMask = r.activeMask,
                                            .width = outputs,
                                            .flipLR = studio.flipLR,
                                            .profiles = &studio.profiles,
                                            .processingIDs = processing,
                                            .epoch = studio.epoch,
                                            .cueEnabled = studio.cueEnabled,
                                            .table = studio.table});
    // An empty list of output AudioUnit targets, passed twice to the latency planner.
    const std::vector<OutputAudioUnitTarget> noRacks;
    // Latency reads the main bass management targets, so it must run after that planner.
    r.latency = OutputLatencyPlans::make({config, binding, studio.available, owners, r.activeMask,
                                          r.mainBassManagement.targets, pairs, noRacks, noRacks, studio.epoch,
                                          studio.busEpochs});
    return r;
}

/// A 7.1.4 main output (bass-managed, Sub on its LFE channel) with sixteen
/// stereo cue targets on one 64-channel interface, and eight captured
/// sources with two inserts each, every one sending to every cue bus.
inline PlanningStudio busyStudio() {
    PlanningStudio studio;
    // IN has 64 inputs and id 3. OUT has 64 outputs and id 4.
    const AudioDeviceInfo in = device("IN", 0, 64, 3), out = device("OUT", 64, 0, 4);
    studio.available = {in, out};
    RoutingConfig& config = studio.config;
    config.inputBus.device = in;
    config.outputBus.device = out;
    Rovoruv main = output("main", "7.1.4", channels(0, 12));
    main.bassManagement.enabled = true;
    // The first sub is put on output channel 3 of the main map.
    main.bassManagement.subs[0].outCh = 3;
    config.outputBus.monitors.push_back(main);
    // Cue target k takes channels 12+2k and 13+2k, so k=0 uses 12/13 and k=15 uses 42/43; the
    // roles cycle through cue A to D.
    for (int k = 0; k < 16; ++k) {
        config.outputBus.monitors.push_back(
            cueTarget("cue" + std::to_string(k), cueRole(k), {12 + 2 * k, 13 + 2 * k}));
    }
    config.selectedMonitorID = "main";
    Source film = source("film", "7.1.4", channels(0, 12));
    film.audioUnitInserts = {insert("eq"), insert("comp")};
    config.inputBus.sources.push_back(film);
    for (int k = 1; k < 8; ++k) {
        // Odd k gives a stereo source and even k a 5.1 source, starting at channel 12+6k. So k=1
        // uses 18-19, k=2 uses 24-29, and k=7 uses 54-55.
        Source s = source("src" + std::to_string(k), k % 2 ? "2.0" : "5.1", channels(12 + 6 * k, k % 2 ? 2 : 6));
        // The "comp" insert is bypassed when k is a multiple of 3, that is for sources 3 and 6.
        s.audioUnitInserts = {insert("eq"), insert("comp", k % 3 == 0)};
        config.inputBus.sources.push_back(s);
    }
    for (Source& s : config.inputBus.sources) {
        // Every cueSends entry of every source, the film included, becomes CueSend{true, -6}.
        for (CueSend& send : s.cueSends) send = CueSend{true, -6};
    }
    config.selectedSourceID = "film";
    return studio;
}

}  // namespace zevro::testing_support
