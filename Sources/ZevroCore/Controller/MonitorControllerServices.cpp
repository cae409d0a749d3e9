/*
 * Runs the background resets that restart output channels after plugin latency changes or source
 * output faults. Each pass begins a fault reset on a channel set at a checked format. It then
 * re-prepares bass management, realigns latency compensation, re-prepares headphone EQ and the
 * affected renderers, and requests calibration history reset. It silences unread ring channels,
 * and only after all of that finishes the fault reset. A false return leaves the reset unfinished
 * so the pass can run again. pendingLatencyGeneration_ and pendingLatencyReports_ hold a latency
 * change that a later pass must see unchanged before it is acted on.
 */
#include <cmath>
#include <mutex>

#include "ZevroCore/Controller/MonitorController.h"
#include "ZevroCore/DSP/OutputCalibrationProcessor.h"
#include "ZevroCore/DSP/OutputLatencyCompensation.h"
#include "ZevroCore/DSP/RoomRenderer.h"
#include "ZevroCore/DSP/SpatialRenderer.h"
#include "ZevroCore/Hosting/OutputAudioUnitRacks.h"
#include "ZevroCore/Hosting/PluginLatencyChanges.h"
#include "ZevroCore/Hosting/SourceAudioUnitRacks.h"

namespace zevro {

namespace {

bool hasPlanError(const std::map<std::string, std::string>& errors) { return errors.count("plan") != 0; }

// True when either slot is in 0..63 and its bit is set; l=2, r=-1 with channels 0b100 gives true,
// and -1 never matches.
bool inSlots(std::int64_t l, std::int64_t r, std::uint64_t channels) {
    const auto bit = [&](std::int64_t slot) { return slot >= 0 && slot < 64 && (channels >> slot & 1u) != 0; };
    return bit(l) || bit(r);
}

}  // namespace

// The format comes from the running engine, else the source racks' prepared format, else the
// alignment's; it is accepted only for a finite rate in 8000..384000 and a width in 1..64, so
// 48000 with 2 channels passes and a zero rate gives nothing.
std::optional<MonitorController::ResetFormat> MonitorController::resetFormat() const {
    ResetFormat format;
    if (renderEngine_->sampleRate() != 0) {
        format = {renderEngine_->sampleRate(), renderEngine_->programmeChannels()};
    } else if (const auto racks = sourceAudioUnitRacks_->preparedFormat(); racks.first > 0) {
        format = {racks.first, racks.second};
    } else {
        const auto alignment = outputLatencyCompensation_->preparedFormat();
        format = {alignment.first, alignment.second};
    }
    if (!std::isfinite(format.rate) || format.rate < 8000 || format.rate > 384000 || format.width < 1 ||
        format.width > 64) {
        return std::nullopt;
    }
    return format;
}

std::optional<std::pair<MonitorController::ResetFormat, SourceOutputFaults::Reset>>
MonitorController::beginServiceReset() {
    const auto format = resetFormat();
    if (!format) return std::nullopt;
    const auto reset = sourceAudioUnitRacks_->outputFaults().beginReset();
    if (!reset) return std::nullopt;
    return std::pair{*format, *reset};
}

// Only renderers that are enabled and have a slot inside the reset channels are re-prepared; the
// others count as success.
bool MonitorController::resetRendererProcessingHistory(std::uint64_t channels) {
    bool spatial = false;
    bool room = false;
    {
        std::lock_guard guard(lock_);
        spatial = state_.spatialEnabled && inSlots(state_.spatialLSlot, state_.spatialRSlot, channels);
        room = state_.roomEnabled && inSlots(state_.roomLSlot, state_.roomRSlot, channels);
    }
    if (spatial && !spatialRenderer_->reprepareProcessingHistory()) return false;
    if (room && !roomRenderer_->reprepareProcessingHistory()) return false;
    return true;
}

// Always returns false so callers can return it directly; a non-empty physical scope also asks for
// a fault history reset, and empty reports make the next pass re-record.
bool MonitorController::recordPendingLatency(std::uint64_t generation, std::optional<LatencyReports> reports) {
    {
        std::lock_guard guard(lock_);
        pendingLatencyGeneration_ = generation;
        pendingLatencyReports_ = std::move(reports);
    }
    if (const auto scope = pluginLatencyChanges_->physicalScope(); scope != 0) {
        sourceAudioUnitRacks_->outputFaults().requestHistoryReset(scope);
    }
    return false;
}

void MonitorController::reprepareOutputStages(const ResetFormat& format, std::uint64_t channels) {
    // Each stage is re-prepared with its own current targets, limited to the reset channels.
    mainBassManagement_->configure(mainBassManagement_->targets(), format.rate, format.width, channels);
    cueBassManagement_->configure(cueBassManagement_->targets(), format.rate, format.width, channels);
}

bool MonitorController::realignLatency(const ResetFormat& format, std::uint64_t channels,
                                       const LatencyReports& latencies) {
    // Success is judged only by the absence of a "plan" error, whether or not configure threw.
    const auto targets = OutputLatencyTarget::refreshed(outputLatencyCompensation_->targets(), latencies.main, latencies.cue);
    try {
        outputLatencyCompensation_->configure(targets, format.rate, format.width, channels);
    } catch (const std::exception&) {
        // The alignment keeps its own report; only a plan error ends the pass.
    }
    return !hasPlanError(outputLatencyCompensation_->errors());
}

bool MonitorController::finishReset(std::uint64_t channels, const ResetFormat& format) {
    // Steps run in this order, and the ring silencing result becomes the result of the whole step.
    outputHeadphoneEQ_->configure(outputHeadphoneEQ_->targets(), format.rate, format.width, channels);
    if (!resetRendererProcessingHistory(channels)) return false;
    outputCalibration_->requestSourceHistoryReset(channels);
    return ring_->silenceUnreadChannels(channels, format.width);
}

bool MonitorController::servicePluginLatencyChanges() {
    // Republished first so the physicalScope read later matches the current targets.
    publishLatencyScope();
    auto& tracker = *pluginLatencyChanges_;
    const std::uint64_t g = tracker.generation();
    if (tracker.notificationsInFlight() != 0) return false;
    const auto latencies = currentLatencies();
    // Latencies are read between two checks; if the generation went from 5 to 6 or a notification
    // arrived meanwhile, the pass gives up and retries later.
    if (tracker.notificationsInFlight() != 0 || tracker.generation() != g) return false;

    std::optional<std::uint64_t> pendingGeneration;
    std::optional<LatencyReports> pendingReports;
    std::optional<LatencyReports> cached;
    {
        std::lock_guard guard(lock_);
        pendingGeneration = pendingLatencyGeneration_;
        pendingReports = pendingLatencyReports_;
        cached = cachedLatencyReports_;
    }
    const auto settle = [&] {
        std::lock_guard guard(lock_);
        cachedLatencyReports_ = latencies;
        pendingLatencyGeneration_.reset();
        pendingLatencyReports_.reset();
    };
    // With nothing recorded, matching the cache, or having no cache and nothing pending, settles
    // immediately.
    if (!pendingGeneration) {
        const bool pending = tracker.isPending();
        if ((cached && *cached == latencies) || (!cached && !pending)) {
            {
                std::lock_guard guard(lock_);
                cachedLatencyReports_ = latencies;
            }
            return tracker.acknowledge(g);
        }
        // Moved without a notice, or a notice is pending: count it as one.
        if (!pending) tracker.markChanged();
        // Recorded under the generation after markChanged, so the next pass must see that same
        // generation.
        return recordPendingLatency(tracker.generation(), latencies);
    }
    // A change is acted on only after two passes see the same generation and equal reports; any
    // difference re-records and waits.
    if (*pendingGeneration != g) return recordPendingLatency(g, latencies);
    if (!pendingReports || !(*pendingReports == latencies)) return recordPendingLatency(g, latencies);
    // No physical channels are affected, so the change settles without a reset.
    if (tracker.physicalScope() == 0) {
        settle();
        return tracker.acknowledge(g);
    }
    const auto begun = beginServiceReset();
    if (!begun) return false;
    const auto& [format, reset] = *begun;
    auto& faults = sourceAudioUnitRacks_->outputFaults();
    try {
        sourceAudioUnitRacks_->refreshLatency(true);
    } catch (const std::exception&) {
    }
    // Refresh exceptions are ignored; only a "plan" error stops the pass, with the fault reset
    // left open.
    if (hasPlanError(sourceAudioUnitRacks_->errors())) return false;
    mainAudioUnitRacks_->resetProcessingHistory(reset.channels);
    cueAudioUnitRacks_->resetProcessingHistory(reset.channels);
    try {
        reprepareOutputStages(format, reset.channels);
        if (!realignLatency(format, reset.channels, latencies)) return false;
        if (!finishReset(reset.channels, format)) return false;
    } catch (const std::exception&) {
        return false;  // the channels stay held
    }
    // Notifications during the reset record no reports, forcing the next pass to compare fresh
    // readings.
    if (tracker.notificationsInFlight() != 0) return recordPendingLatency(tracker.generation(), std::nullopt);
    const auto after = currentLatencies();
    // Latencies or generation moved during the reset, so the fault reset stays open and the new
    // readings are recorded.
    if (tracker.generation() != g || !(after == latencies)) return recordPendingLatency(tracker.generation(), after);
    if (!faults.finishReset(reset)) return false;
    settle();
    return tracker.acknowledge(g);
}

// Defers to latency servicing: does nothing while a latency change is recorded or pending, and
// otherwise rebuilds the reset channels without waiting for stability.
bool MonitorController::serviceSourceOutputFaults() {
    auto& tracker = *pluginLatencyChanges_;
    {
        std::lock_guard guard(lock_);
        if (pendingLatencyGeneration_) return false;
    }
    if (tracker.isPending()) return false;
    const auto begun = beginServiceReset();
    if (!begun) return false;
    const auto& [format, reset] = *begun;
    auto& faults = sourceAudioUnitRacks_->outputFaults();
    try {
        reprepareOutputStages(format, reset.channels);
        mainAudioUnitRacks_->configure(mainAudioUnitRacks_->targets(), format.rate, format.width,
                                       renderEngine_->stagedPlans().mainAudioUnitPrimaryID, 0);
        cueAudioUnitRacks_->configure(cueAudioUnitRacks_->targets(), format.rate, format.width, std::nullopt, 0);
    } catch (const std::exception&) {
        return false;
    }
    mainAudioUnitRacks_->resetProcessingHistory(reset.channels);
    cueAudioUnitRacks_->resetProcessingHistory(reset.channels);
    // A latency change that arrived mid-pass is recorded and the pass stops, leaving the fault
    // reset open.
    if (tracker.isPending()) return recordPendingLatency(tracker.generation(), std::nullopt);
    try {
        if (!realignLatency(format, reset.channels, currentLatencies())) return false;
        if (!finishReset(reset.channels, format)) return false;
    } catch (const std::exception&) {
        return false;
    }
    return faults.finishReset(reset);
}

}  // namespace zevro
