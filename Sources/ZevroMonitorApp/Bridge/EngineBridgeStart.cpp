/*
 * Starts or restarts the engine for the current routing. requestMicAndStart settles the capture
 * permission, either at once or through an asynchronous request, and calls performSwitch when it
 * is granted. performSwitch first cuts the output, then checks the source interface, the
 * multi-output members, permission and both bus devices, reporting each refusal as an error. Once
 * those pass, it marks the switch as running, bumps switchGeneration_, packs SwitchParameters and
 * hands them to runSwitch on engineQueue_ through a weak pointer. The accessors that follow read
 * stateLock_-guarded fields.
 */
#include <algorithm>

#include "ZevroCore/Devices/AggregateKit.h"
#include "ZevroMonitorApp/Bridge/SwitchParameters.h"
#include "ZevroMonitorApp/Model/AppModel.h"
#include "ZevroMonitorApp/Model/RoutingModelBinding.h"

namespace zevro {
namespace {

// Text for the permission log line. Unlisted values and "other" fall through to "unknown".
std::string authorizationText(platform::CaptureAuthorization status) {
    using platform::CaptureAuthorization;
    switch (status) {
        case CaptureAuthorization::notDetermined: return "not determined (never asked / asked and dismissed)";
        case CaptureAuthorization::restricted: return "RESTRICTED (managed by policy)";
        case CaptureAuthorization::denied: return "DENIED \u2014 System Settings \u203a Privacy & Security \u203a Microphone";
        case CaptureAuthorization::authorized: return "authorized";
        case CaptureAuthorization::other: break;
    }
    return "unknown";
}

constexpr const char* kNoPermission = "NO MIC PERMISSION";

// Returns a pointer into devices, valid only while that vector lives unchanged; nullptr when no
// uid matches.
const AudioDeviceInfo* findUID(const std::vector<AudioDeviceInfo>& devices, const std::string& uid) {
    const auto found = std::find_if(devices.begin(), devices.end(), [&](const AudioDeviceInfo& d) { return d.uid == uid; });
    return found == devices.end() ? nullptr : &*found;
}

}  // namespace

// Uses the injected clock when there is one, else the system monotonic clock.
double EngineBridge::uptime() const { return (deps_.clocks ? deps_.clocks : platform::Clocks::system())->monotonicNow(); }

// Clears the recovery and dead-start state, so a start the user asks for is never treated as a
// rescue or an unmute request.
void EngineBridge::resetConfigRecovery() {
    recoveryPending_ = false;
    recoveryUnmuteRequested_ = false;
    lastSwitchEndedAt_ = 0;
    deadStartWatch_.reset();
    nextStartIsDeadStartRescue_ = false;
    seams_->resetConfigRecovery();
}

void EngineBridge::requestMicAndStart() {
    assertMainThread("requestMicAndStart");
    resetConfigRecovery();
    log(DiagCategory::permission, "microphone: " + authorizationText(capturePermission_->status()));
    std::weak_ptr<EngineBridge> weak = weak_from_this();
    // Authorized starts at once. notDetermined asks, and the reply is moved onto the main queue,
    // where a destroyed bridge is skipped. Any other status records that permission is missing and
    // posts the error to the main thread.
    switch (capturePermission_->status()) {
        case platform::CaptureAuthorization::authorized:
            authOK_ = true;
            seams_->refreshDevices();
            performSwitch(false, false);
            return;
        case platform::CaptureAuthorization::notDetermined:
            capturePermission_->requestAccess([weak, &queue = mainQueue_](bool granted) {
                queue.async([weak, granted] {
                    auto bridge = weak.lock();
                    if (!bridge) return;
                    bridge->authOK_ = granted;
                    if (granted) {
                        bridge->seams_->refreshDevices();
                        bridge->performSwitch(false, false);
                    } else {
                        bridge->setLastErrorMessage(std::string(kNoPermission));
                    }
                });
            });
            return;
        default:
            authOK_ = false;
            postToMain([](EngineBridge& bridge) { bridge.setLastErrorMessage(std::string(kNoPermission)); });
            return;
    }
}

// lastErrorMessage_ and, when notRunning, engineStartError_ are set at once. The callbacks run
// later on the main thread, and onStatsChanged gets the engine stats as they are then.
void EngineBridge::refuseStart(const std::optional<std::string>& logLine, const std::string& message,
                               bool notRunning) {
    if (logLine) log(DiagCategory::error, *logLine);
    lastErrorMessage_ = message;
    if (notRunning) engineStartError_ = notRunningStartError();
    postToMain([message, notRunning](EngineBridge& bridge) {
        if (bridge.onErrorChanged) bridge.onErrorChanged(message);
        if (notRunning && bridge.onStatsChanged) bridge.onStatsChanged(bridge.engine_->stats());
    });
}

void EngineBridge::performSwitch(bool /*isSourceSwitch: the sequence is the same for both*/, bool preserveUnmute) {
    assertMainThread("performSwitch");
    if (systemSleeping_) return;

    // Every switch starts behind CUT; whether a good start may lift it is decided now.
    bool releaseDecision = false;
    // With preserveUnmute, a muted engine lifts the cut only if a recovery unmute was requested,
    // and an unmuted engine keeps its unmute. Without it, the request is dropped and the cut
    // stays.
    if (preserveUnmute) {
        releaseDecision = engine_->stats().muted ? recoveryUnmuteRequested_ : true;
    } else {
        recoveryUnmuteRequested_ = false;
    }
    trace("cut on");
    engine_->setMuted(true);

    // The rescue flag is used by this one switch only.
    const bool rescue = nextStartIsDeadStartRescue_;
    deadStartWatch_.reset();
    nextStartIsDeadStartRescue_ = false;
    if (!AppModel::configDirectoryOverride()) seams_->refreshBoundDeviceDescriptors();
    seams_->invalidateCueArming();
    {
        std::lock_guard guard(stateLock_);
        // Counts every attempt that got past the sleep check, including refused ones.
        ++startCallCount_;
    }

    RoutingConfig& config = model_.routingConfig();
    const std::vector<AudioDeviceInfo> live = system_->enumerate();

    // The selected source's own interface must be there, with inputs.
    if (!fakeStart) {
        const auto& sources = config.inputBus.sources;
        const auto selected = std::find_if(sources.begin(), sources.end(),
                                           [&](const Source& s) { return s.id == config.selectedSourceID; });
        // The check only applies when the selected source has its own bound device. A match needs
        // the same uid and at least one input channel.
        if (selected != sources.end() && selected->device) {
            const AudioDeviceInfo& wanted = *selected->device;
            const auto found = std::find_if(live.begin(), live.end(), [&](const AudioDeviceInfo& d) {
                return d.uid == wanted.uid && d.inputChannels > 0;
            });
            if (found == live.end()) {
                setMuted(true);
                stopEngine(false);
                const std::string message = "SOURCE INTERFACE OFFLINE \u00b7 " + wanted.name;
                lastErrorMessage_ = message;
                log(DiagCategory::error, "start refused: bound source '" + wanted.name + "' (uid=" + wanted.uid +
                                             ") is not in the live enumeration with input channels");
                setLastErrorMessage(message);
                return;
            }
            config.inputBus.device = *found;  // the engine always captures from the bus device
        }
    }

    // Room check and speaker check are stopped before the remaining checks, so they end even when
    // the start is then refused.
    seams_->stopRoomCheck("device");
    seams_->stopSpeakerCheck();

    if (config.outputBus.multiOutput) {
        const MultiOutputSpec& spec = *config.outputBus.multiOutput;
        // Every member uid of the multi-output must be in the live list.
        const bool complete = std::all_of(spec.deviceUIDs.begin(), spec.deviceUIDs.end(),
                                          [&](const std::string& uid) { return findUID(live, uid) != nullptr; });
        if (!complete) {
            const std::string message = "MULTI-OUTPUT \u00b7 " + spec.name + " missing";
            engine_->setMuted(true);
            if (engine_->isRunning() || fakeStart) stopEngine(false);
            refuseStart(std::nullopt, message, true);
            return;
        }
    }

    // A fake start skips the permission and device checks.
    if (!fakeStart) {
        if (!authOK_) {
            refuseStart("start refused: no microphone permission", kNoPermission, false);
            return;
        }
        if (!config.outputBus.device) {
            refuseStart("start refused: no output device configured", "no output device", true);
            return;
        }
        if (!config.inputBus.device) {
            refuseStart("start refused: no input device configured", "No source", true);
            return;
        }
    }

    // Committed: from here the switch ends only through its completion.
    isSwitching_ = true;
    operatorCutDuringSwitch_ = false;
    ++switchGeneration_;
    if (onSwitchingChanged) onSwitchingChanged(true);

    auto p = std::make_shared<SwitchParameters>();
    p->generation = switchGeneration_;
    // True when there is no output device or its name is not whitelisted. A satellite with a
    // non-whitelisted name also sets it below.
    p->physicalSink = !config.outputBus.device || !AggregateKit::isWhitelistedSink(config.outputBus.device->name);

    std::set<std::string> sinkUIDs;
    if (config.outputBus.device) sinkUIDs.insert(config.outputBus.device->uid);
    for (const AudioDeviceInfo& d : currentOutputBinding().devices) sinkUIDs.insert(d.uid);
    // The main output and the bound output devices are passed to the satellite plan as sinkUIDs.
    const std::vector<SatellitePlanEntry> plan =
        RoutingModelBinding::satellitePlan(config, live, sinkUIDs, mainState_.flipLR);
    std::set<std::string> planned;
    for (const SatellitePlanEntry& entry : plan) {
        planned.insert(entry.device.uid);
        p->satellites.push_back({entry.device.id, entry.device.name, {entry.route.begin(), entry.route.end()}});
        if (!AggregateKit::isWhitelistedSink(entry.device.name)) p->physicalSink = true;
    }
    // The planned satellite uids are stored before the switch runs.
    setStartedSatelliteUIDs(std::move(planned));

    p->input = config.inputBus.device;
    p->output = config.outputBus.device;
    p->snapshot = routingSnapshot();
    p->volumeDB = requestedVolumeDB_;
    p->dimDB = mainState_.dimDB;
    p->talkbackLevelDB = talkbackState_.levelDB;
    p->talkbackChannel = talkbackState_.channel;
    p->clock = model_.audioClockConfiguration();
    // Editor states are saved before the rack configuration is read.
    seams_->saveEditorStates();
    p->outputPlugins = seams_->mainRackConfiguration(config, model_.allDevices());
    if (config.outputBus.multiOutput) {
        p->multiOutput = config.outputBus.multiOutput;
        // Members follow the order of deviceUIDs. The earlier check used the same live list, so
        // every uid is found here.
        for (const std::string& uid : p->multiOutput->deviceUIDs) {
            if (const AudioDeviceInfo* member = findUID(live, uid)) p->members.push_back(*member);
        }
    }
    // A fake start counts as a running engine.
    p->engineWasRunning = engine_->isRunning() || static_cast<bool>(fakeStart);
    p->releaseDecision = releaseDecision;
    p->rescue = rescue;
    p->fakeStart = fakeStart;
    p->fakeStop = fakeStop;
    p->fakeLifecycle = fakeMultiOutputLifecycle;

    std::weak_ptr<EngineBridge> weak = weak_from_this();
    // The bridge is held weakly, so a bridge that is gone by the time the queue runs the block
    // skips the switch.
    engineQueue_->async([weak, parameters = SharedSwitch(std::move(p))] {
        if (auto bridge = weak.lock()) bridge->runSwitch(parameters);
    });
}

// True with either a single output device or a multi-output; the device being online is not
// checked.
bool EngineBridge::canAutoStart() const {
    const OutputBus& bus = model_.routingConfig().outputBus;
    return bus.device.has_value() || bus.multiOutput.has_value();
}

std::set<std::string> EngineBridge::startedSatelliteUIDs() const {
    std::lock_guard guard(stateLock_);
    return startedSatelliteUIDs_;
}

// A test override id is looked up among the model's devices; otherwise the engine's active source
// is resolved through the system. The result is nullopt whenever isUsableDeviceUID rejects the
// uid.
std::optional<std::string> EngineBridge::activeCaptureDeviceUID() const {
    std::optional<std::uint32_t> overridden;
    {
        std::lock_guard guard(stateLock_);
        overridden = testActiveCaptureSourceID_;
    }
    std::string uid;
    if (overridden) {
        const auto& devices = model_.allDevices();
        const auto found = std::find_if(devices.begin(), devices.end(),
                                        [&](const AudioDeviceInfo& d) { return d.id == *overridden; });
        if (found != devices.end()) uid = found->uid;
    } else if (const auto id = engine_->activeSourceID()) {
        if (const auto info = system_->deviceInfo(*id)) uid = info->uid;
    }
    if (!isUsableDeviceUID(uid)) return std::nullopt;
    return uid;
}

// Uses the source's own device, else the input bus device. True only when that uid is usable and
// equal to the active capture uid.
bool EngineBridge::isSourceCaptured(const Source& source) const {
    const std::optional<AudioDeviceInfo> device = source.device ? source.device : model_.routingConfig().inputBus.device;
    if (!device || !isUsableDeviceUID(device->uid)) return false;
    const auto active = activeCaptureDeviceUID();
    return active && *active == device->uid;
}

// Read under stateLock_, the lock that performSwitch takes to bump the count.
std::int64_t EngineBridge::startCallCount() const {
    std::lock_guard guard(stateLock_);
    return startCallCount_;
}

std::int64_t EngineBridge::stopCallCount() const {
    std::lock_guard guard(stateLock_);
    return stopCallCount_;
}

std::optional<MonitorController::TalkbackInput> EngineBridge::lastStartTalkbackInput() const {
    std::lock_guard guard(stateLock_);
    return lastStartTalkbackInput_;
}

std::vector<std::string> EngineBridge::multiOutputLifecycleLog() const {
    std::lock_guard guard(stateLock_);
    return multiOutputLifecycleLog_;
}

// Returns a copy of the shared pointer taken under stateLock_.
std::shared_ptr<const AggregateDevice> EngineBridge::activeMultiOutputAggregate() const {
    std::lock_guard guard(stateLock_);
    return activeMultiOutputAggregate_;
}

// Set under stateLock_; activeCaptureDeviceUID then prefers this id over the engine's active
// source.
void EngineBridge::setTestActiveCaptureSourceID(std::optional<std::uint32_t> id) {
    std::lock_guard guard(stateLock_);
    testActiveCaptureSourceID_ = id;
}

}  // namespace zevro
