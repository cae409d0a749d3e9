/*
 * Connects the application model to the engine and provides the main-thread helpers and
 * lock-guarded records around them. `create` checks the required dependencies, builds the bridge
 * through the private key, and then runs `initialise`. `initialise` loads preferences into the
 * engine and the main-section state, forwards the controller's configuration changes to the main
 * queue, and can also install hardware listeners and start the OSC server. An injected dependency
 * always wins; without one, preferences, logging, system audio access, seams and capture
 * permission fall back to shared or platform defaults. Work posted to other threads holds only a
 * weak reference, so it does nothing once the bridge is gone.
 */
#include "ZevroMonitorApp/Bridge/EngineBridge.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <stdexcept>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/HAL/AudioHardware.h"
#include "Platform/HAL/HALTypes.h"
#include "ZevroCore/Controller/MonitorController.h"
#include "ZevroMonitorApp/Bridge/MonitorControllerEngine.h"
#include "ZevroMonitorApp/Diagnostics/DiagnosticsLog.h"
#include "ZevroMonitorApp/Model/AppModel.h"
#include "ZevroMonitorApp/Model/RoutingModelBinding.h"
#include "ZevroMonitorApp/Planners/RendererProfileStore.h"
#include "ZevroMonitorApp/Planners/TrimGain.h"
#include "ZevroMonitorApp/Remote/HeadTrackerFormatPreference.h"
#include "ZevroMonitorApp/Remote/HeadTrackerReceiver.h"
#include "ZevroMonitorApp/Shell/AppDefaults.h"

namespace zevro {

// `deps_` is declared first, so it is already filled when the later initialisers read from it.
// `model_` and `mainQueue_` dereference pointers that `create` checks or that `Dependencies`
// defaults.
EngineBridge::EngineBridge(ConstructionKey, Dependencies dependencies)
    : deps_(std::move(dependencies)),
      engine_(deps_.engine),
      model_(*deps_.model),
      engineQueue_(deps_.engineQueue),
      mainQueue_(*deps_.mainQueue),
      system_(deps_.system ? deps_.system : SystemAudioAccess::isolated()),
      seams_(deps_.seams ? deps_.seams : std::make_shared<BridgeSeams>()) {
    capturePermission_ = deps_.capturePermission ? deps_.capturePermission : platform::CapturePermission::system();
    // Until a routing pass records otherwise, every channel reads as routed and unmuted at unity
    // trim (1.0 linear, 0 dB).
    currentRoutedMask_.fill(true);
    currentOwnerMuted_.fill(false);
    lastAppliedTrimLinear_.fill(1.0f);
}

EngineBridge::~EngineBridge() {
    // Only listeners whose registration succeeded were stored, so this removes exactly those.
    for (const auto id : listenerIDs_) platform::hal::AudioHardware::removePropertyListener(id);
}

std::shared_ptr<EngineBridge> EngineBridge::create(Dependencies dependencies) {
    // Rejects a missing engine, model or queue before construction, because the constructor
    // dereferences the model pointer unconditionally.
    if (!dependencies.engine || dependencies.model == nullptr || !dependencies.engineQueue) {
        throw std::invalid_argument("EngineBridge needs an engine, a model and an engine queue");
    }
    auto bridge = std::make_shared<EngineBridge>(ConstructionKey{}, std::move(dependencies));
    // `initialise` calls `weak_from_this`, which works only once a `shared_ptr` owns the object,
    // so it cannot run inside the constructor.
    bridge->initialise();
    return bridge;
}

EngineBridge& EngineBridge::shared() {
    // Never destroyed: at exit its engine queue may still be inside a start,
    // and a destructor would wait for that thread.
    static const std::shared_ptr<EngineBridge>* const bridge = new std::shared_ptr<EngineBridge>([] {
        Dependencies d;
        d.engine = std::make_shared<MonitorControllerEngine>(MonitorController::create());
        d.model = &AppModel::shared();
        d.engineQueue = std::make_shared<platform::SerialQueue>("zevro.engine");
        d.clocks = platform::Clocks::system();
        // A config directory override marks an isolated run: system access stays isolated and no
        // hardware listeners are installed.
        const bool isolated = AppModel::configDirectoryOverride().has_value();
        d.system = isolated ? SystemAudioAccess::isolated() : SystemAudioAccess::live();
        d.installSystemListeners = !isolated;
        return create(std::move(d));
    }());
    return **bridge;
}

void EngineBridge::initialise() {
    auto store = preferences();
    engine_->setMixingPrecision(store->boolValue("mixing.doublePrecision"));
    {
        // `isLoudnessEnabled_` is guarded by `stateLock_`, so it is read under the lock even
        // during initialisation.
        std::lock_guard guard(stateLock_);
        engine_->setCaptureLoudnessEnabled(isLoudnessEnabled_);
    }
    mainState_ = MainSectionState::load(*store);
    // The stored volume is used only if it is a finite number, clamped to −96…0 dB (12 becomes 0,
    // −200 becomes −96). Anything else keeps the −48.7 dB default.
    if (const auto stored = store->object("configuration.volumeDB")) {
        if (const auto number = stored->numberValue()) {
            const auto value = static_cast<float>(*number);
            if (std::isfinite(value)) requestedVolumeDB_ = std::clamp(value, -96.0f, 0.0f);
        }
    }
    engine_->setDimDB(mainState_.dimDB);
    talkbackState_ = TalkbackState::load(*store);
    engine_->setTalkbackLevelDB(talkbackState_.levelDB);
    // Only the concrete `MonitorControllerEngine` exposes the configuration-change hook, so other
    // `EngineControl` implementations install none.
    if (auto* controller = dynamic_cast<MonitorControllerEngine*>(engine_.get())) {
        std::weak_ptr<EngineBridge> weak = weak_from_this();
        // The hook may fire off the main thread. It only posts the reason to the main queue, where
        // the seams handle it if the bridge still exists.
        controller->controller()->onEngineConfigurationChange = [weak, &queue = mainQueue_](const std::string& reason) {
            queue.async([weak, reason] {
                if (auto bridge = weak.lock()) bridge->seams_->handleEngineConfigurationChange(reason);
            });
        };
    }
    if (deps_.installSystemListeners) installSystemListeners();
    // The server starts only when "oscEnabled" is set. An injected starter replaces the bridge's
    // own `startOSCServer`.
    if (store->boolValue("oscEnabled")) {
        if (deps_.startOSCServer) {
            deps_.startOSCServer();
        } else {
            startOSCServer();
        }
    }
}

void EngineBridge::installSystemListeners() {
    namespace hal = platform::hal;
    const std::uint32_t selectors[] = {hal::selector::kDevices, hal::selector::kDefaultOutputDevice,
                                       hal::selector::kDefaultInputDevice};
    for (const std::uint32_t selector : selectors) {
        std::weak_ptr<EngineBridge> weak = weak_from_this();
        // The listener does no work itself; it posts to the main queue. Every selector refreshes
        // devices. A default-device move is noted first, and an output move also triggers a
        // configuration change tagged "binding-default-output".
        auto listener = [weak, selector, &queue = mainQueue_](hal::ObjectID, const std::vector<hal::PropertyAddress>&) {
            queue.async([weak, selector] {
                auto bridge = weak.lock();
                if (!bridge) return;
                BridgeSeams& seams = *bridge->seams_;
                if (selector == hal::selector::kDefaultOutputDevice) {
                    seams.noteDefaultDeviceMoved(true);
                    seams.refreshDevices();
                    seams.handleEngineConfigurationChange("binding-default-output");
                } else if (selector == hal::selector::kDefaultInputDevice) {
                    seams.noteDefaultDeviceMoved(false);
                    seams.refreshDevices();
                } else {
                    seams.refreshDevices();
                }
            });
        };
        hal::ListenerID id = 0;
        const auto status = hal::AudioHardware::addPropertyListener(
            hal::kSystemObject, {selector, hal::scope::kGlobal, hal::kElementMain}, listener, id);
        // A status of 0 means the registration succeeded. Only then is the id kept for the
        // destructor; any failure is logged and that property goes unwatched.
        if (status == 0) {
            listenerIDs_.push_back(id);
        } else {
            log(DiagCategory::device, "could not listen to system property " + std::to_string(selector));
        }
    }
}

std::shared_ptr<platform::UserDefaults> EngineBridge::preferences() const {
    // The store is resolved on every call. An injected provider that returns null falls through to
    // `AppDefaults::current`.
    if (deps_.preferences) {
        if (auto store = deps_.preferences()) return store;
    }
    return AppDefaults::current();
}

void EngineBridge::log(DiagCategory category, std::string_view message) const {
    if (deps_.log) {
        deps_.log(category, message);
    } else {
        DiagnosticsLog::shared().log(category, message);
    }
}

void EngineBridge::systemLog(std::string_view message) const {
    if (deps_.systemLog) {
        deps_.systemLog(message);
    } else {
        std::cerr << message << '\n';
    }
}

void EngineBridge::trace(const std::string& text) const {
    // With no trace callback set, tracing does nothing.
    if (transitionTrace) transitionTrace(text);
}

void EngineBridge::postToMain(std::function<void(EngineBridge&)> work) {
    std::weak_ptr<EngineBridge> weak = weak_from_this();
    mainQueue_.async([weak, work = std::move(work)] {
        // If the bridge has been destroyed before the main queue runs this, the work is dropped.
        if (auto bridge = weak.lock()) work(*bridge);
    });
}

void EngineBridge::assertMainThread(const char* operation) const {
    // Throws `std::logic_error` instead of letting main-thread state be touched from another
    // thread.
    if (!platform::MainQueue::isMainThread()) {
        throw std::logic_error(std::string("EngineBridge::") + operation + " belongs to the main thread");
    }
}

RoutingSnapshot EngineBridge::routingSnapshot() {
    assertMainThread("routingSnapshot");
    // Copies main-thread state into a value the engine queue can use without touching the model.
    RoutingSnapshot s;
    s.config = model_.routingConfig();
    s.allDevices = model_.allDevices();
    s.foldMode = mainState_.foldMode;
    s.flipLR = mainState_.flipLR;
    s.phaseL = mainState_.phaseL;
    s.phaseR = mainState_.phaseR;
    {
        // The cue generations are shared with the engine side, so they are copied under
        // `stateLock_` to get a consistent set.
        std::lock_guard guard(stateLock_);
        s.cueGeneration = cueRoutingGeneration_;
        s.cueBusGenerations = cueBusGenerations_;
        s.cueAudioUnitEpochs = cueAudioUnitEpochs_;
    }
    s.rendererProfiles = deps_.rendererProfiles ? deps_.rendererProfiles()
                                                : RendererProfileStore::shared().profilesByName();
    s.outputPluginRacks = seams_->racks();
    s.talkbackConfig = talkbackState_;
    // Snapshots built here always leave cue routing off.
    s.cueEnabled = false;
    s.headTrackerPort = preferences()->integerValue("headTrackerPort");
    s.headTrackerFormat = storedHeadTrackerFormat(model_);
    return s;
}

OutputBinding EngineBridge::currentOutputBinding() {
    assertMainThread("currentOutputBinding");
    const RoutingConfig& config = model_.routingConfig();
    const auto& devices = model_.allDevices();
    // If the model holds no devices, the live or isolated system enumeration is used instead.
    return RoutingModelBinding::resolveOutputBinding(config.outputBus, devices.empty() ? system_->enumerate() : devices,
                                                     config.selectedMonitorID);
}

void EngineBridge::setLastErrorMessage(std::optional<std::string> message) {
    lastErrorMessage_ = std::move(message);
    // Listeners are told on every set, even when the text is unchanged.
    if (onErrorChanged) onErrorChanged(lastErrorMessage_);
}

void EngineBridge::flashStatus(const std::string& message) {
    assertMainThread("flashStatus");
    // If the current message is still an earlier flash, that flash's restore target is kept.
    // Otherwise the current message becomes the target. Example: with error X showing, flash A
    // gives restore X, and flash B while A is still visible keeps restore X.
    const std::optional<std::string> restore =
        flashState_ && lastErrorMessage_ == flashState_->message ? flashState_->restore : lastErrorMessage_;
    // The token identifies the newest flash, so timers from older flashes can recognise themselves
    // as stale.
    const std::uint64_t token = ++flashToken_;
    flashState_ = FlashState{message, restore};
    setLastErrorMessage(message);
    std::weak_ptr<EngineBridge> weak = weak_from_this();
    mainQueue_.after(flashSeconds, [weak, token, message] {
        auto bridge = weak.lock();
        // After `flashSeconds` (4 s), the text is restored only if no newer flash has started and
        // nothing else has replaced the flashed text in the meantime.
        if (!bridge || bridge->flashToken_ != token || bridge->lastErrorMessage_ != message) return;
        const auto restoreText = bridge->flashState_ ? bridge->flashState_->restore : std::nullopt;
        bridge->flashState_.reset();
        bridge->setLastErrorMessage(restoreText);
    });
}

std::optional<std::string> EngineBridge::conflictStatusMessage(const std::vector<ActiveConflict>& conflicts) {
    if (conflicts.empty()) return std::nullopt;
    for (const ActiveConflict& c : conflicts) {
        // A conflict lost to "mix slots" anywhere in the list takes precedence over the first
        // conflict.
        if (c.winnerName == "mix slots") return "OUTPUT CONFLICT · " + c.loserName + " · mix slots full";
    }
    const ActiveConflict& first = conflicts.front();
    std::string text = "OUTPUT CONFLICT · " + first.loserName + " \u2194 " + first.winnerName;
    if (!first.channels.empty()) {
        text += " ch ";
        // At most four channels are listed, converted from 0-based to 1-based. Example: channels
        // {0,1,2,3,4} give " ch 1, 2, 3, 4…".
        for (std::size_t i = 0; i < first.channels.size() && i < 4; ++i) {
            if (i > 0) text += ", ";
            text += std::to_string(first.channels[i] + 1);
        }
        if (first.channels.size() >= 5) text += "\u2026";
    }
    return text;
}

float EngineBridge::dbToLinear(float db) { return TrimGain::dbToLinear(db); }

std::vector<LoudnessMeter::ChannelWeight> EngineBridge::loudnessChannels(const std::vector<std::int64_t>& channelMap,
                                                                         const SpeakerLayout& layout) {
    std::vector<LoudnessMeter::ChannelWeight> channels;
    // Walks speakers and channel-map entries only up to the shorter of the two lists. A negative
    // map entry or an LFE speaker contributes no weight.
    for (std::size_t i = 0; i < layout.speakers.size() && i < channelMap.size(); ++i) {
        const Speaker& speaker = layout.speakers[i];
        if (channelMap[i] < 0 || speaker.layer == SpeakerLayer::lfe) continue;
        const double azimuth = std::fabs(speaker.azimuth);
        // Bed speakers with |azimuth| from 60 to 120 inclusive get weight 1.41 and all others 1.0.
        // For example, −110 gives 1.41 and 30 gives 1.0.
        const bool side = speaker.layer == SpeakerLayer::bed && azimuth >= 60 && azimuth <= 120;
        channels.push_back({channelMap[i], side ? 1.41f : 1.0f});
    }
    return channels;
}

std::array<bool, 64> EngineBridge::currentRoutedMask() const {
    std::lock_guard guard(stateLock_);
    // Returns a copy taken under the lock, so readers on any thread never see a pass's arrays half
    // written.
    return currentRoutedMask_;
}

std::array<bool, 64> EngineBridge::currentOwnerMuted() const {
    std::lock_guard guard(stateLock_);
    return currentOwnerMuted_;
}

std::array<float, 64> EngineBridge::lastAppliedTrimLinear() const {
    std::lock_guard guard(stateLock_);
    return lastAppliedTrimLinear_;
}

std::int64_t EngineBridge::setRouteCallCount() const {
    std::lock_guard guard(stateLock_);
    return setRouteCallCount_;
}

std::int64_t EngineBridge::setOutputMutedCallCount() const {
    std::lock_guard guard(stateLock_);
    return setOutputMutedCallCount_;
}

std::int64_t EngineBridge::setMixSlotCallCount() const {
    std::lock_guard guard(stateLock_);
    return setMixSlotCallCount_;
}

std::vector<ActiveConflict> EngineBridge::lastActiveConflicts() const {
    std::lock_guard guard(stateLock_);
    return lastActiveConflicts_;
}

std::map<std::string, std::string> EngineBridge::mainAudioUnitPlanErrors() const {
    std::lock_guard guard(stateLock_);
    return mainAudioUnitPlanErrors_;
}

std::map<std::string, std::string> EngineBridge::mainBassManagementPlanErrors() const {
    std::lock_guard guard(stateLock_);
    return mainBassManagementPlanErrors_;
}

std::map<std::string, std::string> EngineBridge::sourceAudioUnitPlanErrors() const {
    std::lock_guard guard(stateLock_);
    return sourceAudioUnitPlanErrors_;
}

std::optional<Rovoruv> EngineBridge::engineSelectedMonitor() const {
    std::lock_guard guard(stateLock_);
    return engineSelectedMonitor_;
}

std::optional<Rovoruv> EngineBridge::lastRoutedMonitor() const {
    std::lock_guard guard(stateLock_);
    return lastRoutedMonitor_;
}

std::int64_t EngineBridge::loudnessResetCount() const {
    std::lock_guard guard(stateLock_);
    return loudnessResetCount_;
}

std::int64_t EngineBridge::outputLoudnessResetCount() const {
    std::lock_guard guard(stateLock_);
    return outputLoudnessResetCount_;
}

bool EngineBridge::isLoudnessEnabled() const {
    std::lock_guard guard(stateLock_);
    return isLoudnessEnabled_;
}

OutputHeadphoneEQPlans::Plan EngineBridge::outputHeadphonePlan() const {
    std::lock_guard guard(stateLock_);
    return outputHeadphonePlan_;
}

EngineBridge::ChannelFlags EngineBridge::channelFlags() const {
    std::lock_guard guard(stateLock_);
    return channelFlags_;
}

void EngineBridge::setChannelFlags(const ChannelFlags& flags) {
    std::lock_guard guard(stateLock_);
    // The four flag arrays are replaced together under the lock, so readers never see a mix of old
    // and new flags.
    channelFlags_ = flags;
}

void EngineBridge::setStartedSatelliteUIDs(std::set<std::string> uids) {
    std::lock_guard guard(stateLock_);
    // Replaces the whole set under `stateLock_`. The uids are moved in, so the caller's copy is
    // consumed.
    startedSatelliteUIDs_ = std::move(uids);
}

}  // namespace zevro
