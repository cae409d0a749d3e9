/*
 * Works out which output channels must lose their processing history when a programme or latency
 * plan is published, and keeps a cache of plugin latency reports. holdForProgrammePublication
 * snapshots what is live now and what is about to go live, asks ProgrammePublicationScope for the
 * changed-channel mask and requests a fault history reset on it. configureOutputLatency stages the
 * alignment plan and configures or clears the alignment stage. On success and on exception alike,
 * it then republishes the physical scope and refreshes cachedLatencyReports_, unless a plugin
 * latency change is pending.
 */
#include <cmath>
#include <mutex>

#include "ZevroCore/Controller/MonitorController.h"
#include "ZevroCore/DSP/OutputLatencyCompensation.h"
#include "ZevroCore/Hosting/OutputAudioUnitRacks.h"
#include "ZevroCore/Hosting/PluginLatencyChanges.h"
#include "ZevroCore/Hosting/SourceAudioUnitRacks.h"

namespace zevro {

namespace {

// Maps are equal only with the same keys in the same order and equal values, where NaN equals NaN,
// so two reports both holding NaN for "a" compare equal and a cache holding NaN can still match;
// maps of different sizes are unequal.
bool sameLatencies(const std::map<std::string, double>& a, const std::map<std::string, double>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.first == y.first && (x.second == y.second || (std::isnan(x.second) && std::isnan(y.second)));
    });
}

}  // namespace

bool MonitorController::LatencyReports::operator==(const LatencyReports& other) const {
    return sameLatencies(source, other.source) && sameLatencies(main, other.main) && sameLatencies(cue, other.cue);
}

// Returns the changed-channel mask; 0 means nothing observable changes and no reset is requested.
std::uint64_t MonitorController::holdForProgrammePublication(
    const std::optional<std::vector<SourceAudioUnitTarget>>& sourceTargets,
    const std::vector<OutputLatencyTarget>& outputTargets, const std::vector<OutputAudioUnitTarget>& outputEffects,
    const std::vector<std::int64_t>& route, const std::vector<MixSlot>& mixSlots) {
    ProgrammePublicationScope::Snapshot previous;
    // Live sources are compared only when the racks are authoritative; otherwise they stay absent,
    // which makes changedMask also compare route and mix slots.
    if (sourceAudioUnitRacks_->isAuthoritative()) previous.sources = sourceAudioUnitRacks_->targets();
    previous.outputs = outputLatencyCompensation_->targets();
    // Main and cue effects are merged into one list because the incoming effects arrive as a
    // single list.
    previous.effects = mainAudioUnitRacks_->targets();
    const auto cue = cueAudioUnitRacks_->targets();
    previous.effects.insert(previous.effects.end(), cue.begin(), cue.end());
    // The live route comes from sceneSnapshot, which pads it to 64 entries with identity indices.
    previous.route = sceneSnapshot().route;
    for (const auto& slot : mixSlotsSnapshot()) previous.slots.push_back({slot.outCh, slot.coeff});

    ProgrammePublicationScope::Snapshot next;
    next.sources = sourceTargets;
    next.outputs = outputTargets;
    next.effects = outputEffects;
    next.route = route;
    for (const auto& slot : mixSlots) next.slots.push_back({slot.outCh, slot.coeff});

    const std::uint64_t mask = ProgrammePublicationScope::changedMask(previous, next);
    if (mask != 0) sourceAudioUnitRacks_->outputFaults().requestHistoryReset(mask);
    return mask;
}

void MonitorController::publishLatencyScope() {
    // ORs the failure output channels of each source with the channels of each alignment target;
    // sources failing on {0,1} plus a target on {4} give 0b10011 = 19.
    std::uint64_t scope = 0;
    for (const auto& source : sourceAudioUnitRacks_->targets()) {
        scope |= ProgrammePublicationScope::maskOf(source.failureOutputChannels);
    }
    for (const auto& target : outputLatencyCompensation_->targets()) {
        scope |= ProgrammePublicationScope::maskOf(target.channels);
    }
    pluginLatencyChanges_->setPhysicalScope(scope);
}

MonitorController::LatencyReports MonitorController::currentLatencies() const {
    // Reports are ordered source, main, cue, which is the order LatencyReports compares in.
    return {sourceAudioUnitRacks_->latencyBySource(), mainAudioUnitRacks_->latencyByTarget(),
            cueAudioUnitRacks_->latencyByTarget()};
}

void MonitorController::configureOutputLatency(const std::vector<OutputLatencyTarget>& targets, double sampleRate,
                                               std::int64_t outputChannels, bool prepare) {
    auto& plans = renderEngine_->stagedPlans();
    plans.outputLatencyPlanStaged = true;
    plans.outputLatencyConfiguration = targets;
    // Whatever the alignment answers, the scope and the cache follow it.
    const auto finish = [this] {
        publishLatencyScope();
        // While a plugin latency change is pending the cache is left alone, so
        // servicePluginLatencyChanges still compares against the last settled reports.
        if (pluginLatencyChanges_->isPending()) return;
        const auto latencies = currentLatencies();
        std::lock_guard guard(lock_);
        cachedLatencyReports_ = latencies;
    };
    try {
        if (prepare && sampleRate > 0 && outputChannels > 0) {
            // Targets are refreshed with the current main and cue rack latencies, and the
            // refreshed list replaces the staged plan.
            const auto refreshed = OutputLatencyTarget::refreshed(targets, mainAudioUnitRacks_->latencyByTarget(),
                                                                  cueAudioUnitRacks_->latencyByTarget());
            plans.outputLatencyConfiguration = refreshed;
            auto* faults = &sourceAudioUnitRacks_->outputFaults();
            // Any non-zero mask the alignment reports becomes a fault history reset; the callback
            // captures the fault record, not the controller.
            outputLatencyCompensation_->configure(refreshed, sampleRate, outputChannels, 0, [faults](std::uint64_t mask) {
                if (mask != 0) faults->requestHistoryReset(mask);
            });
        } else {
            // When not preparing, the stage is cleared while the staged plan keeps the unrefreshed
            // targets.
            outputLatencyCompensation_->clear();
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

bool MonitorController::pluginLatencyRefreshPending() const {
    {
        std::lock_guard guard(lock_);
        // A recorded pending generation counts as pending even when the tracker itself has nothing
        // outstanding.
        if (pendingLatencyGeneration_) return true;
    }
    return pluginLatencyChanges_->isPending();
}

std::optional<MonitorController::LatencyReports> MonitorController::cachedLatencyReports() const {
    std::lock_guard guard(lock_);
    // Empty until configureOutputLatency or a latency service pass first stores reports.
    return cachedLatencyReports_;
}

}  // namespace zevro
