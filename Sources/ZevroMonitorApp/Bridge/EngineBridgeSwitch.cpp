/*
 * Runs the engine-queue half of a switch and reports back on the main thread. runSwitch stops the
 * engine and tears down multi-output aggregates. It then either starts at once or builds an
 * aggregate: buildMultiOutput creates the aggregate on the queue, installs it on the main thread,
 * and queues startEngine again. startEngine sets up clocking and audio units, starts the engine,
 * applies levels and routing, and posts completeSwitch. Each main-thread step compares the switch
 * generation with switchGeneration_, so a newer switch or stop wins. stateLock_ guards the
 * lifecycle log, the active aggregate, the talkback input and the plan errors.
 */
#include "Platform/HAL/HALTypes.h"
#include "ZevroCore/Devices/AggregateKit.h"
#include "ZevroCore/Devices/AggregateKitError.h"
#include "ZevroCore/Devices/AudioSystem.h"
#include "Platform/Text/NumberText.h"
#include "ZevroMonitorApp/Bridge/SwitchParameters.h"
#include "ZevroMonitorApp/Model/AppModel.h"

namespace zevro {

// The engine-queue half of a switch and its report on the main thread.

void EngineBridge::recordLifecycle(const std::string& word, const std::function<void(const std::string&)>& hook) {
    // The hook runs before the lock is taken.
    if (hook) hook(word);
    std::lock_guard guard(stateLock_);
    multiOutputLifecycleLog_.push_back(word);
}

// The held aggregate is taken out under the lock and destroyed outside it, and failures are
// swallowed. With leftovers set, every aggregate that findStaleMultiOutputAggregates reports is
// destroyed as well.
void EngineBridge::destroyMultiOutputDevices(bool leftovers) {
    std::shared_ptr<const AggregateDevice> held;
    {
        std::lock_guard guard(stateLock_);
        held = std::move(activeMultiOutputAggregate_);
        activeMultiOutputAggregate_.reset();
    }
    // A device that will not go is found again by its name at the next switch or stop.
    if (held) {
        try {
            AggregateKit::destroy(*held);
        } catch (const std::exception&) {
        }
    }
    if (!leftovers) return;
    for (const std::uint32_t id : AggregateKit::findStaleMultiOutputAggregates()) {
        try {
            AggregateKit::destroy(id);
        } catch (const std::exception&) {
        }
    }
}

void EngineBridge::runSwitch(const SharedSwitch& p) {
    engine_->stop();
    if (!p->fakeStart) {
        postToMain([generation = p->generation](EngineBridge& bridge) {
            if (generation == bridge.switchGeneration_) bridge.seams_->updateBlackBoxBinding(std::nullopt, {}, std::nullopt);
        });
    }
    // "stop" is logged only when the engine had been running. "destroy" below is logged whenever a
    // multi-output spec is present.
    if (p->engineWasRunning) recordLifecycle("stop", p->fakeLifecycle);
    destroyMultiOutputDevices(!p->fakeStart && !p->fakeStop);
    if (!p->multiOutput) {
        startEngine(p, p->input, p->output);
        return;
    }
    recordLifecycle("destroy", p->fakeLifecycle);
    buildMultiOutput(p);
}

// Fails unless every UID in the spec resolved to a member. Example: three UIDs with two members
// fails with tooFewDevices(2).
void EngineBridge::buildMultiOutput(const SharedSwitch& p) {
    const MultiOutputSpec& spec = *p->multiOutput;
    // The failure is reported on the main thread, where failMultiOutput ignores stale generations.
    const auto fail = [&](const std::string& description) {
        postToMain([generation = p->generation, message = "MULTI-OUTPUT \u00b7 build failed: " + description](
                       EngineBridge& bridge) { bridge.failMultiOutput(generation, message); });
    };
    if (p->members.size() != spec.deviceUIDs.size()) {
        fail(AggregateKitError::tooFewDevices(static_cast<int>(p->members.size())).what());
        return;
    }
    std::shared_ptr<const AggregateDevice> aggregate;
    try {
        aggregate = AggregateKit::createOutputAggregate(
            p->members, std::string(AggregateKit::multiOutputNamePrefix) + " " + spec.name, false);
    } catch (const std::exception& error) {
        fail(error.what());
        return;
    }
    // A negative channel count is clamped to 0.
    const int channels = std::max(0, AudioSystem::channelCount(aggregate->id, platform::hal::scope::kOutput));
    // When the system has no info for the new aggregate, a record is built from its id, uid and
    // name and the queried channel count.
    const AudioDeviceInfo record = system_->deviceInfo(aggregate->id)
                                       .value_or(AudioDeviceInfo{aggregate->id, aggregate->uid, aggregate->name, 0, channels});
    postToMain([p, aggregate, record](EngineBridge& bridge) {
        if (p->generation != bridge.switchGeneration_) {
            // A newer switch or stop owns the engine now: this device has no user.
            try {
                AggregateKit::destroy(*aggregate);
            } catch (const std::exception&) {
            }
            return;
        }
        {
            std::lock_guard guard(bridge.stateLock_);
            bridge.activeMultiOutputAggregate_ = aggregate;
        }
        // The model's output device becomes the aggregate, so later snapshots route to it.
        bridge.model_.routingConfig().outputBus.device = record;
        bridge.recordLifecycle("create", p->fakeLifecycle);
        std::weak_ptr<EngineBridge> weak = bridge.weak_from_this();
        // The start goes back to the engine queue, with the aggregate record as the output.
        bridge.engineQueue_->async([weak, p, record] {
            if (auto owner = weak.lock()) owner->startEngine(p, p->input, record);
        });
    });
}

void EngineBridge::pushDeviceClockPreferences(const DeviceClock::Configuration& configuration) {
    DeviceClockPreferences preferences;
    preferences.preferredBufferFrames = configuration.bufferFrames;
    preferences.preferredSampleRate = configuration.sampleRate;
    // masterIsSource selects the source as clock master; otherwise the sink is master.
    preferences.clockMaster = configuration.masterIsSource ? ClockMaster::source : ClockMaster::sink;
    preferences.clockMasterUID = configuration.masterUID;
    preferences.preferredHardwareClockSource = configuration.hardwareSource;
    engine_->setClockPreferences(preferences);
}

void EngineBridge::startEngine(const SharedSwitch& p, const std::optional<AudioDeviceInfo>& input,
                               const std::optional<AudioDeviceInfo>& output) {
    // Every outcome of the start is reported through completeSwitch on the main thread.
    const auto complete = [&](std::optional<StartError> error, std::optional<std::string> message) {
        postToMain([p, output, error = std::move(error), message = std::move(message)](EngineBridge& bridge) {
            bridge.completeSwitch(p, output, error, message);
        });
    };
    // Applies the switch's volume, dim and talkback levels; both the fake path and the real path
    // use it.
    const auto setLevels = [&] {
        engine_->setVolumeDB(p->volumeDB);
        engine_->setDimDB(p->dimDB);
        engine_->setTalkbackLevelDB(p->talkbackLevelDB);
    };
    {
        // The switch never opens a talkback input.
        std::lock_guard guard(stateLock_);
        lastStartTalkbackInput_.reset();
    }
    // A fake start skips all device and audio unit setup.
    if (p->fakeStart) {
        p->fakeStart();
        setLevels();
        recordLifecycle("start", p->fakeLifecycle);
        complete(std::nullopt, std::nullopt);
        return;
    }

    // Any failure from here on ends the start; nothing may escape the queue.
    const auto failed = [&](StartError error) {
        log(DiagCategory::error, "engine start FAILED: " + error.description);
        const std::string text = error.description;
        complete(std::move(error), text);
    };
    try {
        pushDeviceClockPreferences(p->clock);
        engine_->configureOutputAudioUnits(p->outputPlugins, false);
        const MainAudioUnitPlan plan = intendedMainAudioUnitPlanForStart(p->snapshot);
        {
            std::lock_guard guard(stateLock_);
            // Plan errors are stored under the lock so other threads can read them.
            mainAudioUnitPlanErrors_ = plan.errors;
        }
        engine_->configureMainAudioUnits(plan.targets, p->snapshot.config.selectedMonitorID, 0, 0, false);
        MonitorController::StartOptions options;
        options.sourceID = input ? input->id : 0;
        options.sourceName = input ? input->name : std::string();
        options.sinkID = output ? output->id : 0;
        options.sinkName = output ? output->name : std::string();
        options.formatStrategy = CaptureEngine::FormatStrategy::acceptPostBind;
        options.allowNonWhitelistedSink = p->physicalSink;
        options.talkbackChannel = p->talkbackChannel;
        // Computed with cue and talkback off, so only main monitors count, while the audio unit
        // plan follows snapshot.cueEnabled.
        options.sourceRequirement = intendedSourceRequirementForStart(p->snapshot, false, *system_);
        options.satellites = p->satellites;
        engine_->start(options);
    } catch (const MonitorControllerError& error) {
        failed({error.which(), error.what()});
        return;
    } catch (const std::exception& error) {
        failed({std::nullopt, error.what()});
        return;
    }

    for (const std::string& reason : engine_->satelliteSkips()) {
        log(DiagCategory::engine, "0160: satellite skipped \u2014 " + reason);
    }
    for (const SatelliteStatus& lane : engine_->satelliteStatus()) {
        log(DiagCategory::engine, "0160: satellite '" + lane.deviceName + "' " + std::to_string(lane.channels) +
                                      "ch route=" + platform::bracketedList(lane.route));
    }
    // Levels and routing are applied only after the start. A throw here still reports the switch
    // as failed.
    try {
        setLevels();
        applyRoutingInternal(p->snapshot, std::nullopt, false);
    } catch (const std::exception& error) {
        failed({std::nullopt, error.what()});
        return;
    }

    const CaptureEngine::Negotiation negotiation = engine_->lastNegotiation();
    std::optional<std::string> message;
    if (negotiation.narrowWarning) {
        // Example: 16 device channels and an 8-channel tap give "NARROW 16→8ch".
        message = "NARROW " + std::to_string(negotiation.deviceTruthChannels) + "\u2192" +
                  std::to_string(negotiation.tapChannels) + "ch";
        log(DiagCategory::engine, "narrow capture: " + *negotiation.narrowWarning);
    }
    recordLifecycle("start", p->fakeLifecycle);
    log(DiagCategory::engine, "engine started: source '" + (input ? input->name : std::string()) + "' " +
                                  std::to_string(negotiation.deviceTruthChannels) + "ch\u2192tap " +
                                  std::to_string(negotiation.tapChannels) + "ch, sink '" +
                                  (output ? output->name : std::string()) + "' " +
                                  std::to_string(output ? output->outputChannels : 0) + "ch, needs source ch " +
                                  std::to_string(negotiation.requiredSourceIndex));
    complete(std::nullopt, message);
}

void EngineBridge::completeSwitch(const SharedSwitch& p, const std::optional<AudioDeviceInfo>& output,
                                  const std::optional<StartError>& error, const std::optional<std::string>& message) {
    // A stale completion changes nothing, including isSwitching_, which the newer switch owns.
    if (p->generation != switchGeneration_) return;
    isSwitching_ = false;
    // The black box binding is updated only after a real, error-free start with the engine running
    // and both devices known. For a multi-output switch, the outputs are the members.
    if (!p->fakeStart && !error && engine_->isRunning() && p->input && output) {
        const std::vector<AudioDeviceInfo> outputs = p->multiOutput ? p->members : std::vector<AudioDeviceInfo>{*output};
        seams_->updateBlackBoxBinding(p->input, outputs, output);
        seams_->setBlackBoxLastBoundOutput(*output);
    }
    lastSwitchEndedAt_ = uptime();
    seams_->scheduleDeferredConfigCheck();
    // A volume requested while the switch ran replaces the one it started with.
    if (requestedVolumeDB_ != p->volumeDB) engine_->setVolumeDB(requestedVolumeDB_);
    // The mute is released only when the switch asked for it and the operator did not cut during
    // the switch.
    const bool releaseWanted = p->releaseDecision && !operatorCutDuringSwitch_;
    if (!error) {
        if (releaseWanted) {
            trace("cut off");
            engine_->setMuted(false);
        }
        syncSinkHardwareMute(engine_->stats().muted, "engine start");
    }
    engineStartError_ = error;
    setLastErrorMessage(message);
    const MonitorControllerStats stats = engine_->stats();
    if (onStatsChanged) onStatsChanged(stats);
    if (onSwitchingChanged) onSwitchingChanged(false);
    if (error) {
        // Only the controller's startFailed case arms recovery, and it remembers whether an unmute
        // was wanted.
        if (error->controllerCase == MonitorControllerError::Case::startFailed) {
            recoveryPending_ = true;
            recoveryUnmuteRequested_ = releaseWanted;
            seams_->handleEngineConfigurationChange("binding-start-failed");
        }
        return;
    }
    recoveryPending_ = false;
    recoveryUnmuteRequested_ = false;
    // Records the generation, the time, and the callback and sink frame counts at completion as
    // the baseline for the dead-start watch.
    deadStartWatch_ = DeadStartWatch{p->generation, uptime(), stats.callbacks, stats.renderFramesWrittenToSink, p->rescue};
}

void EngineBridge::failMultiOutput(std::int64_t generation, const std::string& message) {
    // A stale failure is ignored. Otherwise the engine is muted, a not-running error is set, and
    // the switch ends.
    if (generation != switchGeneration_) return;
    lastErrorMessage_ = message;
    engineStartError_ = notRunningStartError();
    trace("cut on");
    engine_->setMuted(true);
    isSwitching_ = false;
    setLastErrorMessage(message);
    if (onStatsChanged) onStatsChanged(engine_->stats());
    if (onSwitchingChanged) onSwitchingChanged(false);
}

}  // namespace zevro
