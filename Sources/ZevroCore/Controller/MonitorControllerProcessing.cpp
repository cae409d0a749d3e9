/*
 * Pushes settings into the controller's DSP processors and output or source Audio Unit racks. The
 * single-processor setters remember their configuration in state_ under lock_, then configure the
 * processor at the engine rate, or at 48000 when the engine has none. reprepareProcessors replays
 * the remembered settings when the negotiated rate changes. The configure* methods first write the
 * plan into renderEngine_->stagedPlans(). They then configure the live racks only when asked to
 * prepare and the format is usable, and clear them otherwise. Headphone EQ changes are serialized
 * by headphoneControlLock_, and lock_ is never held across a processor's configure call.
 */
#include <algorithm>
#include <mutex>

#include "ZevroCore/Controller/MonitorController.h"
#include "ZevroCore/DSP/BassManagementProcessor.h"
#include "ZevroCore/DSP/HeadphoneEQProcessor.h"
#include "ZevroCore/DSP/OutputCalibrationProcessor.h"
#include "ZevroCore/Hosting/AudioUnitRack.h"
#include "ZevroCore/Hosting/OutputAudioUnitRacks.h"
#include "ZevroCore/Hosting/SourceAudioUnitRacks.h"

namespace zevro {

namespace {

// Both values must be positive; for example, a rate of 0 from an engine that has not negotiated a
// format fails, so the caller clears instead of configuring.
bool validFormat(double sampleRate, std::int64_t channels) { return sampleRate > 0 && channels > 0; }

}  // namespace

// Falls back to 48000 whenever the engine reports zero or a negative rate, so processors are
// always configured at a positive rate.
double MonitorController::runningRate() const {
    const double rate = renderEngine_->sampleRate();
    return rate > 0 ? rate : 48000.0;
}

void MonitorController::setOutputCalibration(const CalConfig& config) {
    {
        // The configuration is stored before the processor is touched so reprepareProcessors can
        // replay it later; the lock is released before configure runs.
        std::lock_guard guard(lock_);
        state_.lastCalConfig = config;
    }
    outputCalibration_->configure(config, runningRate());
}

void MonitorController::setBassManagement(const BMConfig& config) {
    // The rate is read once and stored with the config, so reprepareProcessors can skip bass
    // management when the negotiated rate equals this one.
    const double rate = runningRate();
    {
        std::lock_guard guard(lock_);
        state_.lastBMConfig = config;
        state_.lastBMSampleRate = rate;
    }
    bassManagement_->configure(config, rate);
}

HeadphoneEQReject MonitorController::setHeadphoneEQ(const HeadphoneEQConfig& config) {
    // Held for the whole call so a concurrent setHeadphoneEQ or reprepareProcessors cannot slip
    // between the cache check and the store below.
    std::lock_guard control(headphoneControlLock_);
    const double rate = runningRate();
    {
        std::lock_guard guard(lock_);
        // An identical config at the identical rate returns the remembered verdict without
        // reconfiguring; a repeat call with the same config at 48000 does no work.
        if (state_.lastHeadphoneEQConfig == config && state_.lastHeadphoneEQSampleRate == rate) {
            return state_.lastHeadphoneEQReject;
        }
    }
    // Configured outside lock_; the verdict is stored even when it rejects, so the next identical
    // call returns the same rejection.
    const auto verdict = headphoneEQ_->configure(config, rate);
    std::lock_guard guard(lock_);
    state_.lastHeadphoneEQConfig = config;
    state_.lastHeadphoneEQSampleRate = rate;
    state_.lastHeadphoneEQReject = verdict;
    return verdict;
}

void MonitorController::setSpeakerCheck(const SpeakerCheckGenerator::Config& config) {
    // Speaker check settings are not remembered, so reprepareProcessors does not replay them after
    // a rate change.
    speakerCheck_->configure(config, runningRate());
}

void MonitorController::reprepareProcessors(double negotiatedRate) {
    // Uses the same 48000 fallback as runningRate when the negotiated rate is zero or negative.
    const double rate = negotiatedRate > 0 ? negotiatedRate : 48000.0;
    std::optional<BMConfig> bm;
    std::optional<CalConfig> cal;
    {
        std::lock_guard guard(lock_);
        // Bass management is replayed only if it was ever set and its stored rate differs; the new
        // rate is stored under the lock before configuring.
        if (state_.lastBMConfig && rate != state_.lastBMSampleRate) {
            bm = state_.lastBMConfig;
            state_.lastBMSampleRate = rate;
        }
        // Calibration is replayed whenever one was ever set, even at an unchanged rate.
        cal = state_.lastCalConfig;
    }
    if (bm) bassManagement_->configure(*bm, rate);
    if (cal) outputCalibration_->configure(*cal, rate);
    // Taken only after bass and calibration are done, so a running setHeadphoneEQ finishes first
    // and its config is the one replayed here.
    std::lock_guard control(headphoneControlLock_);
    std::optional<HeadphoneEQConfig> eq;
    {
        std::lock_guard guard(lock_);
        eq = state_.lastHeadphoneEQConfig;
    }
    // No headphone EQ was ever set, so there is nothing to replay.
    if (!eq) return;
    const auto verdict = headphoneEQ_->configure(*eq, rate);
    std::lock_guard guard(lock_);
    // Only the rate and verdict are updated; the stored config already equals the one just
    // applied.
    state_.lastHeadphoneEQSampleRate = rate;
    state_.lastHeadphoneEQReject = verdict;
}

void MonitorController::configureMainAudioUnits(const std::vector<OutputAudioUnitTarget>& targets,
                                                const std::optional<std::string>& primaryID, double sampleRate,
                                                std::int64_t outputChannels, bool prepare) {
    // A primary ID is kept only when some target has that id; primaryID "A" with targets B and C
    // is staged as no primary.
    const bool known = primaryID && std::any_of(targets.begin(), targets.end(),
                                                [&](const OutputAudioUnitTarget& t) { return t.id == *primaryID; });
    const std::optional<std::string> primary = known ? primaryID : std::nullopt;
    // The plan is staged whether or not the racks are prepared, so the engine sees the targets
    // even while the racks are cleared.
    auto& plans = renderEngine_->stagedPlans();
    plans.mainAudioUnitConfiguration = targets;
    plans.mainAudioUnitPlanStaged = true;
    plans.mainAudioUnitPrimaryID = primary;
    if (prepare && validFormat(sampleRate, outputChannels)) {
        // The legacy rack is emptied (empty configuration, rate 0, 0 channels) before the main
        // racks are prepared.
        legacyAudioUnitRack_->configure(AudioUnitRackConfiguration{}, 0, 0);
        mainAudioUnitRacks_->configure(targets, sampleRate, outputChannels, primary, 0);
    } else {
        mainAudioUnitRacks_->clear(true);
    }
}

void MonitorController::configureCueAudioUnits(const std::vector<OutputAudioUnitTarget>& targets, double sampleRate,
                                               std::int64_t outputChannels, bool prepare) {
    renderEngine_->stagedPlans().cueAudioUnitConfiguration = targets;
    // An empty target list clears the cue racks even when the format is valid.
    if (!targets.empty() && prepare && validFormat(sampleRate, outputChannels)) {
        cueAudioUnitRacks_->configure(targets, sampleRate, outputChannels, std::nullopt, 0);
    } else {
        cueAudioUnitRacks_->clear(false);
    }
}

void MonitorController::configureOutputAudioUnits(const AudioUnitRackConfiguration& configuration, bool prepare) {
    renderEngine_->stagedPlans().audioUnitConfiguration = configuration;
    // An empty insert list empties the legacy rack whatever prepare says; a non-empty list is
    // applied only when preparing with a running engine, and otherwise the rack is left as it was.
    if (configuration.inserts.empty()) {
        legacyAudioUnitRack_->configure(AudioUnitRackConfiguration{}, 0, 0);
    } else if (prepare && renderEngine_->sampleRate() > 0) {
        // Uses the engine's own rate and negotiated channel count rather than a caller-supplied
        // format.
        legacyAudioUnitRack_->configure(configuration, renderEngine_->sampleRate(), renderEngine_->negotiatedChannels());
    }
}

void MonitorController::configureMainBassManagement(const std::vector<OutputBassManagementTarget>& targets,
                                                    double sampleRate, std::int64_t outputChannels, bool prepare) {
    auto& plans = renderEngine_->stagedPlans();
    plans.mainBassManagementConfiguration = targets;
    plans.mainBassManagementPlanStaged = true;
    if (prepare && validFormat(sampleRate, outputChannels)) {
        mainBassManagement_->configure(targets, sampleRate, outputChannels, 0);
    } else {
        mainBassManagement_->clear(true);
    }
}

void MonitorController::configureCueBassManagement(const std::vector<OutputBassManagementTarget>& targets,
                                                   double sampleRate, std::int64_t outputChannels, bool prepare) {
    // Cue plans are staged without a staged flag, unlike the main and headphone EQ plans.
    renderEngine_->stagedPlans().cueBassManagementConfiguration = targets;
    // The targets object refuses an invalid format itself.
    if (!targets.empty() && prepare) {
        cueBassManagement_->configure(targets, sampleRate, outputChannels, 0);
    } else {
        cueBassManagement_->clear(false);
    }
}

void MonitorController::configureOutputHeadphoneEQ(const std::vector<OutputHeadphoneEQTarget>& targets,
                                                   double sampleRate, std::int64_t outputChannels, bool prepare) {
    auto& plans = renderEngine_->stagedPlans();
    plans.outputHeadphoneEQConfiguration = targets;
    plans.outputHeadphoneEQPlanStaged = true;
    if (prepare && validFormat(sampleRate, outputChannels)) {
        outputHeadphoneEQ_->configure(targets, sampleRate, outputChannels, 0);
    } else {
        outputHeadphoneEQ_->clear(true);
    }
}

void MonitorController::configureSourceAudioUnits(const std::optional<std::vector<SourceAudioUnitTarget>>& targets,
                                                  double sampleRate, std::int64_t inputChannels,
                                                  std::int64_t outputChannels, bool allowRawSourceConsumers,
                                                  bool preserveInputFailures) {
    // Finds the highest input channel across all targets, or -1 when there are none; targets
    // reading {0,3} and {5} give 5.
    std::int64_t highest = -1;
    if (targets) {
        for (const auto& target : *targets) {
            for (const auto channel : target.inputChannels) highest = std::max(highest, channel);
        }
    }
    // The capture engine is told even when the racks end up cleared below.
    captureEngine_->setSourceAudioUnitRequiredIndex(highest);
    // There are three cases: targets with a usable format are configured, targets with an unusable
    // format are cleared, and absent targets clear the racks and, while stopped, also the output
    // fault record.
    if (targets && sampleRate > 0 && inputChannels > 0 && outputChannels > 0) {
        sourceAudioUnitRacks_->configure(*targets, sampleRate, inputChannels, outputChannels, allowRawSourceConsumers,
                                         preserveInputFailures);
    } else if (targets) {
        sourceAudioUnitRacks_->clear(true);
    } else {
        sourceAudioUnitRacks_->clear(false);
        if (!isRunning()) sourceAudioUnitRacks_->outputFaults().clearWhileStopped();
    }
}

}  // namespace zevro
