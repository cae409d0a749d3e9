#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Dispatch/Clocks.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/SerialQueue.h"
#include "Platform/Dispatch/Timer.h"
#include "Platform/Foundation/ISO8601Date.h"
#include "Platform/UI/NotificationCenter.h"
#include "Platform/RealTime/UnfairLock.h"
#include "Platform/HAL/Backend.h"
#include "Platform/Permissions/CapturePermission.h"
#include "ZevroCore/Controller/MonitorController.h"
#include "ZevroCore/Devices/AggregateKit.h"
#include "ZevroCore/Devices/DeviceClock.h"
#include "ZevroCore/DSP/LoudnessMeter.h"
#include "ZevroCore/DSP/RoomParams.h"
#include "ZevroCore/DSP/SpeakerCheckGenerator.h"
#include "ZevroCore/Transport/OutputLevelMeter.h"
#include "ZevroCore/Hosting/AudioUnitRackConfiguration.h"
#include "ZevroCore/Transport/CaptureChannelMapping.h"
#include "ZevroMonitorApp/Actions/MacroStore.h"
#include "ZevroMonitorApp/Bridge/ActiveConflict.h"
#include "ZevroMonitorApp/Bridge/BridgeSeams.h"
#include "ZevroMonitorApp/Bridge/EngineControl.h"
#include "ZevroMonitorApp/Bridge/RemoteLimits.h"
#include "ZevroMonitorApp/Bridge/RoutingSnapshot.h"
#include "ZevroMonitorApp/Bridge/SystemAudioAccess.h"
#include "ZevroMonitorApp/Cue/CueRoutingRuntime.h"
#include "ZevroMonitorApp/Cue/TalkbackControlRuntime.h"
#include "ZevroMonitorApp/Cue/TalkbackState.h"
#include "ZevroMonitorApp/Diagnostics/DiagCategory.h"
#include "ZevroMonitorApp/Headphones/HeadphoneEQUIState.h"
#include "ZevroMonitorApp/Loudness/MeterBallistics.h"
#include "ZevroMonitorApp/Loudness/MeteringTarget.h"
#include "ZevroMonitorApp/Model/AppModelServices.h"
#include "ZevroMonitorApp/Model/MainSectionState.h"
#include "ZevroMonitorApp/Model/MonitorBassManagement.h"
#include "ZevroMonitorApp/Model/MonitorCalibration.h"
#include "ZevroMonitorApp/Model/RoomSettings.h"
#include "ZevroMonitorApp/Model/SoloSelection.h"
#include "ZevroMonitorApp/Model/SpeakerGroup.h"
#include "ZevroMonitorApp/Model/Speaker.h"
#include "ZevroMonitorApp/Model/SpeakerLayout.h"
#include "ZevroMonitorApp/Planners/OutputHeadphoneEQPlans.h"
#include "ZevroMonitorApp/Remote/HeadTrackerFormat.h"
#include "ZevroMonitorApp/Remote/OSCServer.h"
#include "ZevroMonitorApp/Scenes/Scene.h"
#include "ZevroMonitorApp/Scenes/SceneStore.h"

namespace zevro::platform {
class UserDefaults;
}

namespace zevro {

class AppModel;
class HeadTrackerReceiver;
class MonitorController;
class OSCApplication;
class OSCServer;

/// What a cue programme may do now (kept per cue bus).
struct CueProgrammeControlState {
    std::vector<std::string> targetIDs;
    bool permitted = false;
    bool playing = false;
    bool operator==(const CueProgrammeControlState&) const = default;
};

/// The one corridor from the application to the engine. The main thread
/// owns the model, the timers, the callbacks and the selections; the serial
/// engine queue runs routing passes on `RoutingSnapshot` copies and never
/// waits for the main thread; fields both sides touch are guarded by a short
/// state lock that is never held around an engine call of the pass.
class EngineBridge final : public ModelEngineLink, public std::enable_shared_from_this<EngineBridge> {
public:
    static constexpr double saveDelaySeconds = 0.3;
    static constexpr double flashSeconds = 4.0;
    static constexpr std::string_view mutedUIDsKey = "sinkMutedByMonitor.uids";

    struct Dependencies {
        std::shared_ptr<EngineControl> engine;
        AppModel* model = nullptr;
        std::shared_ptr<platform::SerialQueue> engineQueue;
        platform::MainQueue* mainQueue = &platform::MainQueue::shared();
        std::shared_ptr<platform::Clocks> clocks;
        std::shared_ptr<SystemAudioAccess> system;
        std::shared_ptr<BridgeSeams> seams;
        /// The preferences store in force, resolved again for every access.
        std::function<std::shared_ptr<platform::UserDefaults>()> preferences;
        /// The renderer profiles by name (later duplicates win).
        std::function<RoutingEngine::Profiles()> rendererProfiles;
        /// One line of the event log; none: the shared diagnostics log.
        std::function<void(DiagCategory, std::string_view)> log;
        /// One line of the system log; none: standard error.
        std::function<void(std::string_view)> systemLog;
        /// The hardware and sleep listeners; off in isolated runs.
        bool installSystemListeners = false;
        /// Replaces the remote server's start at launch ("oscEnabled"); none: the bridge's own.
        std::function<void()> startOSCServer;
        /// The system's gate on audio capture; none: the platform's own.
        std::shared_ptr<platform::CapturePermission> capturePermission;
    };

    /// Builds a bridge and runs its initialisation in order. Main thread.
    static std::shared_ptr<EngineBridge> create(Dependencies dependencies);
    /// The production bridge over a new `MonitorController` and the shared
    /// model, built on first use and never released.
    static EngineBridge& shared();
    ~EngineBridge() override;
    EngineBridge(const EngineBridge&) = delete;
    EngineBridge& operator=(const EngineBridge&) = delete;

    EngineControl& engine() { return *engine_; }
    BridgeSeams& seams() { return *seams_; }
    platform::SerialQueue& engineQueue() { return *engineQueue_; }

    // Snapshot (main thread).
    RoutingSnapshot routingSnapshot();
    OutputBinding currentOutputBinding();

    // Routing application.
    /// Pushes the model to the engine. From the main thread: the prelude
    /// runs here and the pass on the engine queue (`sync`: waited for).
    /// From another thread the call hops to the main queue (`sync` refused).
    void applyRouting(bool sync);
    /// The pass itself, on the engine queue (the cue programme and the
    /// self-check call it with a transport; normal passes without).
    void applyRoutingInternal(const RoutingSnapshot& snapshot, const std::optional<CueRoutingRuntime::Transport>& fixture,
                              bool programmeInFlight);

    // Model edits and the save (main thread unless said otherwise).
    SoloDomain soloDomain() const override { return soloDomain_; }
    void setSoloDomain(SoloDomain domain) { soloDomain_ = domain; }
    void commitModelChange() override;
    void scheduleSave();
    void flushPendingSave();
    /// A save is waiting to run.
    bool hasPendingSave() const { return pendingSave_ && !pendingSave_->handle.isCancelled() && !*pendingSave_->fired; }
    /// Any thread.
    void notifyDevicesUpdated();
    /// Any thread but the engine queue.
    void waitForEngineQueue();
    /// The remote server's packet bracket: edits inside give one pass after.
    void beginOSCBatch();
    void endOSCBatch();

    // CUT and the system mute (main thread).
    void setMuted(bool muted);
    void toggleMuted();
    void syncSinkHardwareMute(bool muted, const std::string& origin);
    std::set<std::string> persistedMonitorMutedUIDs() const;
    void setPersistedMonitorMutedUIDs(const std::set<std::string>& uids);
    const std::set<std::uint32_t>& sinkMutedByMonitor() const { return sinkMutedByMonitor_; }
    const std::map<std::uint32_t, bool>& sinkMuteWasSetBeforeMonitor() const { return sinkMuteWasSetBeforeMonitor_; }

    // Start requirement (pure; the enumeration only when the snapshot holds no devices).
    static std::optional<CaptureChannelMapping::SourceRequirement> intendedSourceRequirementForStart(
        const RoutingSnapshot& snapshot, bool cueAndTalkbackEnabled, SystemAudioAccess& system);
    struct RequirementInputs {
        const Source& source;
        /// Absolute channel map.
        const Rovoruv& monitor;
        const std::vector<Source>& sources;
        /// Absolute channel maps.
        const std::vector<Rovoruv>& monitors;
        std::string selectedSourceID;
        std::optional<std::string> selectedMonitorID;
        std::int64_t inputChannels = 64;
        std::int64_t outputChannels = 64;
        bool flipLR = false;
        std::optional<std::vector<std::string>> activeMonitorIDs;
        bool cueAndTalkbackEnabled = false;
        const RoutingEngine::Profiles* profiles = nullptr;
        std::set<std::string> processingMonitorIDs;
    };
    static CaptureChannelMapping::SourceRequirement intendedSourceRequirement(const RequirementInputs& inputs);
    MainAudioUnitPlan intendedMainAudioUnitPlanForStart(const RoutingSnapshot& snapshot);
    static std::vector<std::int64_t> spatialBedChannels(const Source& source);
    static std::vector<RoomSpeaker> roomSpeakers(const std::vector<Speaker>& sourceLayout,
                                                 const std::vector<std::int64_t>& channelMap);

    // Status line.
    void flashStatus(const std::string& message);
    const std::optional<std::string>& lastErrorMessage() const { return lastErrorMessage_; }
    void setLastErrorMessage(std::optional<std::string> message);
    static std::optional<std::string> conflictStatusMessage(const std::vector<ActiveConflict>& conflicts);
    /// 10^(dB/20); 0 at −100 dB or below, for −∞ and not-a-number.
    static float dbToLinear(float db);
    static std::vector<LoudnessMeter::ChannelWeight> loudnessChannels(const std::vector<std::int64_t>& channelMap,
                                                                      const SpeakerLayout& layout);

    // Records of the last pass (any thread; under the state lock).
    std::array<bool, 64> currentRoutedMask() const;
    std::array<bool, 64> currentOwnerMuted() const;
    std::array<float, 64> lastAppliedTrimLinear() const;
    std::int64_t setRouteCallCount() const;
    std::int64_t setOutputMutedCallCount() const;
    std::int64_t setMixSlotCallCount() const;
    std::vector<ActiveConflict> lastActiveConflicts() const;
    std::map<std::string, std::string> mainAudioUnitPlanErrors() const;
    std::map<std::string, std::string> mainBassManagementPlanErrors() const;
    std::map<std::string, std::string> sourceAudioUnitPlanErrors() const;
    std::optional<Rovoruv> engineSelectedMonitor() const;
    std::optional<Rovoruv> lastRoutedMonitor() const;
    std::int64_t loudnessResetCount() const;
    std::int64_t outputLoudnessResetCount() const;
    bool isLoudnessEnabled() const;
    OutputHeadphoneEQPlans::Plan outputHeadphonePlan() const;

    // Main-section state.
    const MainSectionState& mainState() const { return mainState_; }
    float requestedVolumeDB() const { return requestedVolumeDB_; }
    const TalkbackState& talkbackState() const { return talkbackState_; }

    // Switch state (written on the main thread by the start and stop).
    bool isSwitching() const { return isSwitching_.load(); }
    void setSwitching(bool switching) { isSwitching_ = switching; }
    bool operatorCutDuringSwitch() const { return operatorCutDuringSwitch_; }
    void setStartedSatelliteUIDs(std::set<std::string> uids);

    /// The per-channel Solo/Mute flags the gain law reads.
    struct ChannelFlags {
        std::array<bool, 64> userMutes{};
        std::array<bool, 64> userSolos{};
        std::array<bool, 64> roomMutes{};
        std::array<bool, 64> roomSolos{};
    };
    void setChannelFlags(const ChannelFlags& flags);
    ChannelFlags channelFlags() const;

    // Callbacks for windows (main thread).
    std::function<void(const std::optional<std::string>&)> onErrorChanged;
    std::function<void()> onDevicesUpdated;
    std::function<void(const std::vector<ActiveConflict>&)> onActiveConflictsChanged;
    /// Control transitions ("cut on", "route-refused …", "route …"); any thread.
    std::function<void(const std::string&)> transitionTrace;
    /// Replace the system-mute read and write (self-check).
    std::function<std::optional<bool>(std::uint32_t)> hardwareMuteReadForTest;
    std::function<AudioSystem::HardwareMuteChange(std::uint32_t, bool)> hardwareMuteForTest;

    // ---- Operator and remote controls: selection and edits of sources and
    // outputs, the main section, remote limits and the OSC server, speaker
    // Solo/Mute. All on the main thread unless said otherwise. ----

    // Selection of sources and outputs.
    void selectSource(const std::string& id, bool sync);
    /// False when the id names a cue output; an id that names nothing becomes the selection.
    bool selectMonitor(const std::string& id, bool sync);
    std::optional<Source> addSource();
    std::optional<Rovoruv> addMonitor();
    bool removeSource(const std::string& id);
    bool removeMonitor(const std::string& id);
    bool moveSource(const std::string& id, std::int64_t by);
    /// Switches an extra output on or off beside the selected one; true when the flag changed.
    bool setMonitorActive(const std::string& id, bool active);

    // Edits of one source or output (an id that names nothing changes nothing).
    void setSourceTrim(const std::string& id, float db);
    void setSourceMuted(const std::string& id, bool muted);
    void setSourceLocked(const std::string& id, bool locked);
    void setSourceLufs(const std::string& id, bool on, const std::string& platform);
    void setSourcePeaks(const std::string& id, bool on);
    void setSourceChannelTrim(const std::string& id, std::int64_t index, float db);
    void setSourceColor(const std::string& id, std::optional<std::int64_t> index, std::optional<std::string> hex);
    void setMonitorTrim(const std::string& id, float db);
    void setMonitorMuted(const std::string& id, bool muted);
    void setMonitorLocked(const std::string& id, bool locked);
    void setMonitorLufs(const std::string& id, bool on, const std::string& platform);
    void setMonitorPeaks(const std::string& id, bool on);
    void setMonitorChannelTrim(const std::string& id, std::int64_t index, float db);
    void setMonitorColor(const std::string& id, std::optional<std::int64_t> index, std::optional<std::string> hex);
    void setMonitorRole(const std::string& id, MonitorRole role);
    void setMonitorRenderer(const std::string& id, MonitorRenderer renderer);
    void setMonitorDolbyProfile(const std::string& id, const std::string& profile);
    void setMonitorSpatialGain(const std::string& id, float gainDB);
    void setMonitorCalibration(const std::string& id, const MonitorCalibration& calibration);
    void setMonitorBassManagement(const std::string& id, const MonitorBassManagement& settings);
    /// −96 … 0 dB; not-a-number gives 0, −∞ gives −96.
    static float clampTrimDB(float db);
    /// `db` within `low` … `high`, a not-a-number level ending at `high`.
    static float limitDB(float db, float low, float high);
    static constexpr std::string_view bassManagementEnabledDidChange = "fento.bassManagementEnabledDidChange";

    // Main-section controls.
    void setVolumeDB(float db);
    void setDimmed(bool on);
    void setDimDB(float db);
    void setPhaseL(bool on);
    void setPhaseR(bool on);
    void setMonitorPhaseL(const std::string& id, bool on);
    void setMonitorPhaseR(const std::string& id, bool on);
    bool monitorPhaseL(const std::string& id) const;
    bool monitorPhaseR(const std::string& id) const;
    void setPhaseInverted(std::int64_t channel, bool on);
    void setFlipLR(bool on);
    void setFoldMode(std::uint8_t mode);
    void setVolumeRef(std::int64_t index, const std::string& name, float db);
    /// The talkback level within −60 … 0 dB under the limits of `origin`;
    /// false (nothing changes) for a level that is not finite.
    bool applyTalkbackLevel(float db, RemoteOrigin origin);
    static constexpr std::string_view mainPhaseDidChange = "fento.mainPhaseDidChange";

    // Remote limits.
    using RemoteLevelPolicy = zevro::RemoteLevelPolicy;
    /// Process-wide; starts at full control (the self-check alone changes it). Any thread.
    static RemoteLevelPolicy remotePolicy();
    static void setRemotePolicy(RemoteLevelPolicy policy);
    float remoteVolumeTarget(float requestedDB) const;
    void recallRefFromRemote(std::int64_t index);
    bool remoteMayUncut() const;
    void postOscMessage(const std::string& message);
    const std::optional<std::string>& oscMessage() const { return oscMessage_; }
    /// Hands a layout a remote asked for to the windows.
    void setLayout(const SpeakerLayout& layout);

    // The OSC server.
    static constexpr std::uint16_t defaultOSCListenPort = 41234;
    static constexpr std::uint16_t defaultOSCSendPort = 41235;
    /// A stored port within 1024 … 65535 (0 or less: `fallback`).
    static std::uint16_t oscPort(std::int64_t stored, std::uint16_t fallback);
    /// What the server drives (the OSC address space); held weakly.
    /// A running server is restarted to serve it.
    void setOSCApplication(std::weak_ptr<OSCApplication> application);
    void startOSCServer();
    void stopOSCServer();
    void restartOSCServer();
    const std::shared_ptr<OSCServer>& oscServer() const { return oscServer_; }
    std::function<void(const std::string&)> onOscMessage;
    std::function<void(const std::string&)> onOscServerError;
    std::function<void(const SpeakerLayout&)> onLayoutRecalled;

    // Speaker Solo/Mute.
    /// The speakers of a domain and the device channel of each (−1: none).
    struct SpeakerContext {
        SpeakerLayout layout;
        std::vector<std::int64_t> channels;
    };
    std::optional<SpeakerContext> speakerControlContext(std::optional<SoloDomain> domain = std::nullopt) const;
    bool speakerControlState(std::int64_t index, SoloSelection::Mode mode,
                             std::optional<SoloDomain> domain = std::nullopt) const;
    bool speakerControlsState(const std::vector<std::int64_t>& indices, SoloSelection::Mode mode) const;
    std::vector<std::int64_t> speakerGroupIndices(const std::vector<SpeakerGroup>& groups) const;
    void setSpeakerControls(const std::vector<std::int64_t>& indices, SoloSelection::Mode mode, bool on,
                            std::optional<SoloDomain> domain = std::nullopt);
    void applySoloSelection(bool publishRouting);
    void clearAllMutes();
    void clearAllSolo();
    void clearAllMuteAndSolo(const SpeakerLayout& layout);
    void setOutputSoloed(std::int64_t channel, bool on);
    void setOutputMuted(std::int64_t channel, bool on);
    static std::optional<std::int64_t> channelIndex(std::string_view text, const SpeakerLayout& layout);
    SoloSelection& sourceSelection() { return sourceSelection_; }
    SoloSelection& outputSelection() { return outputSelection_; }
    static constexpr std::string_view soloSelectionDidChange = "zevro.soloSelectionDidChange";

    // ---- End of operator and remote controls. ----

    // ---- Engine start, switch, stop and quit (main thread unless said otherwise) ----
    /// What the dead-start watch measures a fresh start against.
    struct DeadStartWatch {
        std::int64_t generation = 0;
        /// Monotonic seconds.
        double startedAt = 0;
        std::uint64_t callbacks = 0;
        std::uint64_t renderFrames = 0;
        bool isRescue = false;
        bool operator==(const DeadStartWatch&) const = default;
    };
    /// Why the last start did not run: the controller's case when the
    /// controller refused, and the text shown for it.
    struct StartError {
        std::optional<MonitorControllerError::Case> controllerCase;
        std::string description;
        bool operator==(const StartError&) const = default;
    };
    /// Settles the capture permission, then starts the engine. Once, at launch.
    void requestMicAndStart();
    /// CUTs, checks devices and permission here, then stops, rebuilds and
    /// starts the engine on the engine queue; the result comes back here.
    void performSwitch(bool isSourceSwitch, bool preserveUnmute);
    /// Returns at once; the stop runs on the engine queue and reports back.
    void stopEngine(bool preservingRecovery);
    /// The stop at quit: returns when the engine queue has stopped the
    /// engine, or after 1 s. Leaves nothing behind to run later.
    void stopEngineOnTerminate();
    /// Engine queue: the clock settings the next controller start applies.
    void pushDeviceClockPreferences(const DeviceClock::Configuration& configuration);
    bool canAutoStart() const;
    /// Any thread.
    std::set<std::string> startedSatelliteUIDs() const;
    std::optional<std::string> activeCaptureDeviceUID() const;
    bool isSourceCaptured(const Source& source) const;
    /// Counters for the self-check; any thread.
    std::int64_t startCallCount() const;
    std::int64_t stopCallCount() const;
    std::optional<MonitorController::TalkbackInput> lastStartTalkbackInput() const;
    std::vector<std::string> multiOutputLifecycleLog() const;
    std::shared_ptr<const AggregateDevice> activeMultiOutputAggregate() const;
    bool authOK() const { return authOK_; }
    const std::optional<StartError>& engineStartError() const { return engineStartError_; }
    std::int64_t switchGeneration() const { return switchGeneration_; }
    const std::optional<DeadStartWatch>& deadStartWatch() const { return deadStartWatch_; }
    bool nextStartIsDeadStartRescue() const { return nextStartIsDeadStartRescue_; }
    void setNextStartIsDeadStartRescue(bool rescue) { nextStartIsDeadStartRescue_ = rescue; }
    bool systemSleeping() const { return systemSleeping_; }
    void setSystemSleeping(bool sleeping) { systemSleeping_ = sleeping; }
    bool recoveryPending() const { return recoveryPending_; }
    void setRecoveryPending(bool pending) { recoveryPending_ = pending; }
    bool recoveryUnmuteRequested() const { return recoveryUnmuteRequested_; }
    void setRecoveryUnmuteRequested(bool requested) { recoveryUnmuteRequested_ = requested; }
    /// Monotonic seconds at the end of the last switch or stop; 0 before.
    double lastSwitchEndedAt() const { return lastSwitchEndedAt_; }
    /// The longest time, in seconds, a thread waited for the engine queue
    /// (a start there can take seconds); any thread.
    double longestEngineQueueWait() const { return longestEngineQueueWait_.load(); }
    std::function<void(const MonitorControllerStats&)> onStatsChanged;
    std::function<void(bool)> onSwitchingChanged;
    /// Test hooks: a start and a stop that replace the controller's, and a
    /// listener for the multi-output lifecycle words.
    std::function<void()> fakeStart;
    std::function<void()> fakeStop;
    std::function<void(const std::string&)> fakeMultiOutputLifecycle;
    /// Test hook: the capture device id instead of the controller's.
    void setTestActiveCaptureSourceID(std::optional<std::uint32_t> id);

private:
    struct ConstructionKey {};

public:
    EngineBridge(ConstructionKey, Dependencies dependencies);

private:
    struct Plan;
    void initialise();
    void installSystemListeners();
    std::shared_ptr<platform::UserDefaults> preferences() const;
    void log(DiagCategory category, std::string_view message) const;
    void systemLog(std::string_view message) const;
    void trace(const std::string& text) const;
    void postToMain(std::function<void(EngineBridge&)> work);
    void assertMainThread(const char* operation) const;

    // Routing pass.
    void routingPrelude();
    bool planPass(const RoutingSnapshot& snapshot, const std::optional<CueRoutingRuntime::Transport>& fixture,
                  bool programmeInFlight, Plan& plan);
    void publishPass(const RoutingSnapshot& snapshot, const std::optional<CueRoutingRuntime::Transport>& fixture,
                     Plan& plan);
    void publishChannelStates(const RoutingSnapshot& snapshot, Plan& plan);
    void publishLoudness(const RoutingSnapshot& snapshot, const Plan& plan);
    void publishCueGainDomains(const RoutingSnapshot& snapshot, const std::optional<CueRoutingRuntime::Transport>& fixture);
    void reconcileTalkback(const RoutingSnapshot& snapshot);
    void applyPhaseForSelectedMonitor(const RoutingSnapshot& snapshot);
    void publishActiveConflicts(const std::vector<ActiveConflict>& conflicts);
    void silenceForMissingBinding(const std::string& reason);

    // System mute.
    void forgetMutedDevice(std::uint32_t id);
    std::optional<bool> readHardwareMute(std::uint32_t id);
    AudioSystem::HardwareMuteChange writeHardwareMute(std::uint32_t id, bool muted);

    Dependencies deps_;
    std::shared_ptr<EngineControl> engine_;
    AppModel& model_;
    std::shared_ptr<platform::SerialQueue> engineQueue_;
    platform::MainQueue& mainQueue_;
    std::shared_ptr<SystemAudioAccess> system_;
    std::shared_ptr<BridgeSeams> seams_;

    mutable platform::UnfairLock stateLock_;

    // Cue epochs and runtime (stateLock_).
    CueRoutingRuntime cueRoutingRuntime_;
    std::uint64_t cueRoutingGeneration_ = 0;
    std::vector<std::uint64_t> cueBusGenerations_{0, 0, 0, 0};
    std::vector<std::uint64_t> cueAudioUnitEpochs_{0, 0, 0, 0};
    std::array<bool, 4> cueProgrammeArmed_{};
    std::array<CueProgrammeControlState, 4> cueProgrammeControlStates_{};

    // Start and switch.
    std::atomic<bool> isSwitching_{false};
    bool operatorCutDuringSwitch_ = false;
    bool recoveryUnmuteRequested_ = false;
    std::set<std::string> startedSatelliteUIDs_;  // stateLock_
    std::optional<std::string> lastSatelliteRebindKey_;
    std::optional<std::string> lastErrorMessage_;

    // Main-section controls.
    MainSectionState mainState_;
    float requestedVolumeDB_ = -48.7f;

    // Records of the routing pass (stateLock_ unless main-thread only).
    std::optional<Rovoruv> lastRoutedMonitor_;
    std::optional<Rovoruv> engineSelectedMonitor_;
    std::array<bool, 64> currentRoutedMask_{};
    std::array<bool, 64> currentOwnerMuted_{};
    std::array<float, 64> lastAppliedTrimLinear_{};
    std::int64_t setRouteCallCount_ = 0;
    std::int64_t setOutputMutedCallCount_ = 0;
    std::int64_t setMixSlotCallCount_ = 0;
    AudioUnitRackConfiguration lastOutputPluginConfiguration_;  // main thread
    std::optional<std::string> lastPluginMonitorID_;            // main thread
    std::map<std::string, std::string> mainAudioUnitPlanErrors_;
    std::map<std::string, std::string> mainBassManagementPlanErrors_;
    std::map<std::string, std::string> sourceAudioUnitPlanErrors_;
    std::vector<ActiveConflict> lastActiveConflicts_;
    ChannelFlags channelFlags_;

    // Talkback.
    TalkbackState talkbackState_;
    TalkbackControlRuntime talkbackControlRuntime_;  // stateLock_

    // Solo/Mute domain (main thread).
    SoloDomain soloDomain_ = SoloDomain::sources;

    // Loudness (engine queue, counters under stateLock_).
    std::string lastLoudnessKey_;
    std::string lastOutputLoudnessKey_;
    std::vector<LoudnessMeter::ChannelWeight> lastOutputLoudnessChannels_;
    std::int64_t loudnessResetCount_ = 0;
    std::int64_t outputLoudnessResetCount_ = 0;
    bool isLoudnessEnabled_ = true;

    // Headphone EQ records (stateLock_).
    OutputHeadphoneEQPlans::Plan outputHeadphonePlan_;
    double outputHeadphoneRate_ = 0;
    std::optional<std::string> outputHeadphoneRefusal_ = std::string("Awaiting physical output preparation");
    std::optional<std::string> outputHeadphoneSelectedID_;

    // Status flash (main thread).
    std::uint64_t flashToken_ = 0;
    struct FlashState {
        std::string message;
        std::optional<std::string> restore;
    };
    std::optional<FlashState> flashState_;

    // System mute of the sink (main thread).
    std::set<std::uint32_t> sinkMutedByMonitor_;
    std::map<std::uint32_t, bool> sinkMuteWasSetBeforeMonitor_;
    std::map<std::uint32_t, std::optional<std::string>> sinkMutedUID_;

    // Save and remote batches (main thread).
    struct PendingSave {
        platform::Cancellable handle;
        std::shared_ptr<bool> fired;
    };
    std::optional<PendingSave> pendingSave_;
    bool oscBatchApply_ = false;
    bool oscBatchDirty_ = false;

    std::vector<platform::hal::ListenerID> listenerIDs_;
    // ---- Meters and loudness, scenes and macros, speaker check ----
public:
    /// The sampled loudness of the selected source and of the selected output.
    struct LoudnessPair {
        LoudnessSnapshot source;
        LoudnessSnapshot monitor;
        bool operator==(const LoudnessPair&) const = default;
    };
    /// What one remote-meter send carries (dB, −120 as the floor).
    struct RemoteMeterFrame {
        std::optional<char> inputLetter;
        float inputPeakDB = -120.0f;
        std::optional<char> monitorLetter;
        float monitorPeakDB = -120.0f;
        std::vector<float> channelPeaksDB;
        std::optional<OSCLoudnessFigures> loudness;
    };
    using LevelObserver = std::function<void(const std::vector<float>& levels, bool isRunning)>;

    static constexpr double meterTickSeconds = 0.05;
    static constexpr float remoteMeterFloorDB = -120.0f;

    // Metering tick (main thread).
    void startMeterTimer();
    void stopMeterTimer();
    bool meterTimerActive() const { return meterTimer_ != nullptr; }
    void tick();
    /// The input levels as the input meters show them: channels the sources
    /// Solo/Mute selection silences read 0.
    std::vector<float> displayPreLevels(std::vector<float> levels) const;
    void accumulateMeterWindow(const std::vector<float>& preRaw, const std::vector<float>& chRaw, float masterRaw);
    void resetMeterWindow();
    static std::optional<char> meterLetterForSelectedSource(const RoutingConfig& config);
    static std::optional<char> meterLetterForSelectedMonitor(const RoutingConfig& config);
    /// dB for remote meters: −120 for silence, non-finite values and anything at or below −120.
    static float remoteMeterDB(float linear);
    void recordSceneLoudness(const std::optional<std::string>& name, const std::optional<LoudnessPair>& snapshot);
    const std::map<std::string, float>& sceneIntegratedLUFS() const { return sceneIntegratedLUFS_; }
    const LoudnessPair& lastLoudnessSnapshot() const { return lastLoudnessSnapshot_; }
    std::int64_t lastMeterChannelCount() const { return lastMeterChannelCount_; }
    const std::optional<std::string>& lastPluginError() const { return lastPluginError_; }
    bool inputSilent() const { return inputSilent_; }
    /// Returns the token that removes the observer again.
    std::string addLevelObserver(LevelObserver observer);
    void removeLevelObserver(const std::string& token);
    std::size_t levelObserverCount() const;
    /// Replaces the remote server's meter send (tests).
    std::function<bool(const RemoteMeterFrame&)> remoteMetersForTest;

    std::function<void(const std::vector<float>& preLevels, const OutputLevels& levels,
                       const MonitorControllerStats& stats)>
        onLevelsUpdated;
    std::function<void(const LoudnessPair&)> onLoudnessUpdated;

    // Meter scale: 0 at −60 dB and below, 1 at 0 dB and above, linear in dB.
    static double linearToMeterLevel(float linear);
    static double dbToMeterLevel(float db);
    static float meterLevelToDB(double level);
    /// The peak mark of a true-peak limit; none when the meters keep their own.
    static std::optional<double> peakMark(bool followsPlatform, double maxTruePeakDBTP);
    /// The mark the horizontal peak meters draw (class-wide, main thread).
    static std::optional<double> peakThresholdOverride();
    void refreshPeakThreshold();
    /// Asks every window to redraw (the mark changed); none: nothing to redraw.
    std::function<void()> onRedrawAllWindows;
    void installLoudnessHistoryStore();
    /// The report of the metering target as (text, JSON); none before any block.
    std::optional<std::pair<std::string, std::string>> currentLoudnessReport(
        const std::optional<LoudnessSnapshot>& snapshot, platform::SystemTime now);
    void markLoudnessTrack(const std::string& name);
    void resetLoudness();

    // Scenes and macros (main thread).
    enum class ABRecallKind { notRecalled, recalled, noLoudnessData, levelMatched };
    struct ABRecallResult {
        ABRecallKind kind = ABRecallKind::notRecalled;
        /// Only for `levelMatched`.
        float offsetDB = 0.0f;
        bool operator==(const ABRecallResult&) const = default;
    };
    SceneStore& sceneStore();
    MacroStore& macroStore();
    Scene captureScene(const std::string& name);
    /// Makes the scene live; CUT is engaged and stays so.
    void recallScene(const Scene& scene);
    ABRecallResult recallABScene(const std::string& name);
    ABRecallResult recallABSceneFromRemote(const std::string& name);
    std::optional<std::pair<std::string, ABRecallResult>> toggleABRecall();
    std::optional<std::string> currentABSide();
    std::vector<std::string> runMacro(std::int64_t index);
    std::int64_t runMacroCallCount() const { return runMacroCallCount_; }
    std::optional<std::int64_t> lastRunMacroIndex() const { return lastRunMacroIndex_; }
    const std::optional<std::string>& sceneDeviceMissingMessage() const { return sceneDeviceMissingMessage_; }
    std::optional<float> remoteRecallVolumeCeilingDB() const { return remoteRecallVolumeCeilingDB_; }
    const std::optional<std::string>& macroMessage() const { return macroMessage_; }
    void setMacroMessage(const std::string& message);
    std::function<void(const std::string&)> onSceneDeviceMissing;
    std::function<void(float)> onVolumeRecalled;
    std::function<void(const std::string&)> onMacroMessage;

    // Speaker check (main thread).
    struct SpeakerCheckState {
        bool isRunning = false;
        bool isAutoCycling = false;
        std::optional<std::int64_t> currentChannel;
        std::optional<std::string> currentLabel;
        SpeakerCheckGenerator::Kind kind = SpeakerCheckGenerator::Kind::pink;
        float levelDB = -20.0f;
        double stepSeconds = 1.0;
        bool engineOff = false;
        bool operator==(const SpeakerCheckState&) const = default;
    };
    struct SpeakerCheckEntry {
        std::int64_t channel = 0;
        std::string label;
        bool operator==(const SpeakerCheckEntry&) const = default;
    };
    static constexpr std::string_view speakerCheckStateChanged = "zevro.speakerCheckStateChanged";
    const SpeakerCheckState& speakerCheck() const { return speakerCheck_; }
    const SpeakerCheckGenerator::Config& lastSpeakerCheckConfig() const { return lastSpeakerCheckConfig_; }
    std::vector<SpeakerCheckEntry> speakerCheckChannelSequence() const;
    void startSpeakerCheck(std::int64_t channel);
    void stopSpeakerCheck();
    void startAutoCycle();
    void stopAutoCycle();
    void setSpeakerCheckKind(SpeakerCheckGenerator::Kind kind);
    /// The window's level (clamped to −40…−6 dB) and step (0.5, 1 or 2 s).
    void setSpeakerCheckLevelDB(float db);
    void setSpeakerCheckStepSeconds(double seconds);
    void advanceSpeakerCheckStep();
    void handleEngineStoppedForSpeakerCheck();
    void handleEngineStartedForSpeakerCheck();
    void handleOutputDeviceChangedForSpeakerCheck();
    static std::optional<SpeakerCheckState> speakerCheckState(const platform::ui::Notification& notification);
    bool speakerCheckTimerActive() const { return speakerCheckTimer_ != nullptr; }
    double speakerCheckTimerInterval() const { return speakerCheckTimer_ ? speakerCheckTimer_->interval() : 0; }
    /// Test hook: stands for the engine's running state in speaker-check decisions.
    std::optional<bool> speakerCheckEngineGateOverride;

    // Spatial and room renderers and the head tracker (engine queue unless said).
    struct HeadTrackerSettings {
        /// The "headTrackerPort" preference as stored (0: the default port).
        std::int64_t port = 0;
        HeadTrackerFormat format = HeadTrackerFormat::automatic;
    };
    struct HeadTrackerStatus {
        bool listening = false;
        bool ready = false;
        std::int64_t port = 0;
        HeadTrackerFormat format = HeadTrackerFormat::automatic;
        std::uint64_t packets = 0;
        std::uint64_t poses = 0;
        std::optional<std::string> error;
    };
    /// The head-pose and personalised-HRTF entitlements: this platform has neither.
    static constexpr std::array<bool, 2> cachedEntitlements{false, false};
    void applyRenderers(const RoutingSnapshot& snapshot, const Source& s, const Rovoruv& m, double sampleRate);
    void applySpatialRouting(const Source& s, const Rovoruv& m, bool flipLR, double sampleRate);
    void applyRoomRouting(const Source& s, const Rovoruv& m, bool flipLR, double sampleRate,
                          const HeadTrackerSettings& tracker);
    void disableSpatialIfNeeded();
    void disableRoomIfNeeded();
    void ensureHeadTracker(bool enabled, const HeadTrackerSettings& settings);
    /// Any thread: the latest pose reaches the engine queue, at most one hop per 10 ms.
    void setHeadPose(float yaw, float pitch, float roll);
    /// Main thread.
    void setMonitorRoom(const std::string& id, const RoomSettings& room);
    /// Any thread but the engine queue.
    HeadTrackerStatus headTrackerStatus();
    SpatialStatus spatialStatus() const;
    /// The output channels of an output's "L" and "R" speakers (swapped by flip), both within 0…63.
    static std::optional<std::pair<std::int64_t, std::int64_t>> stereoSlots(const Rovoruv& m, bool flipLR);
    /// 8000 for 0 and below, else held within 1024…65535.
    static std::int64_t headTrackerPort(std::int64_t preference);
    std::optional<std::string> spatialUnavailableMessage() const;
    std::optional<std::string> roomUnavailableMessage() const;
    std::optional<RoomParams> lastRoomParams() const;
    /// Each unavailability message, repeats included; called on the main queue.
    std::function<void(const std::string&)> onSpatialUnavailable;

    // Headphone correction.
    /// Main thread.
    void setMonitorHeadphone(const std::string& id, const HeadphoneEQSettings& settings);
    /// Engine queue: the selected output's single curve.
    void applyHeadphoneEQ(const Rovoruv& m, const std::vector<std::int64_t>& cueChannels, std::int64_t deviceChannels);
    /// Engine queue: no output binding; every output shows `reason`.
    void publishHeadphoneDisabled(const std::string& reason);
    /// Main thread.
    HeadphoneEQUIState outputHeadphoneUIState(const std::string& monitorID);
    std::optional<std::string> outputHeadphoneRefusal() const;

private:
    struct RunningDelivery;
    void deliverRunning(const RunningDelivery& delivery);
    void deliverStopped(const std::vector<float>& pre, const MonitorControllerStats& stats, float masterRMS,
                        bool fourthTick);
    void queueFaultService();
    void updatePluginBanner();
    std::optional<std::uint32_t> activeCaptureSource() const;
    void notifyLevelObservers(const std::vector<float>& levels, bool isRunning);
    bool publishRemoteMeters(const RemoteMeterFrame& frame);
    /// The wall-clock gate of the once-per-second step; the statistics,
    /// watchdog and engine-log work itself joins here (`oncePerSecondWork`).
    void oncePerSecondStep(const MonitorControllerStats& stats, const std::vector<float>& pre,
                           const std::vector<float>& outputPeaks);
    /// Filled by the engine log and watchdogs: log rotation, the silence,
    /// stall, transport and dead-start watches, the statistics and DIAG lines.
    void oncePerSecondWork(const MonitorControllerStats& stats, const std::vector<float>& pre,
                           const std::vector<float>& outputPeaks);
    LoudnessSnapshot freshLoudness(MeteringTarget target);
    std::shared_ptr<platform::Clocks> clocks() const;
    /// The output switch run by a scene whose sink moved (CUT stays engaged,
    /// nothing un-CUTs).
    void sceneOutputSwitch();
    /// Filled by the device choice: the selected source's and the output's
    /// device changes (the source's lock not respected).
    void sceneChangeSourceDevice(const AudioDeviceInfo& device);
    void sceneChangeOutputDevice(const AudioDeviceInfo& device);
    void pushSpeakerCheck(bool active, std::int64_t channel);
    bool speakerCheckEngineOn() const;
    bool roomCheckGate() const;
    std::optional<std::string> labelForChannel(std::int64_t channel) const;
    void scheduleAutoCycleTimer();
    void notifySpeakerCheckChanged();

    // Metering (main thread unless noted).
    std::unique_ptr<platform::Timer> meterTimer_;
    MeterBallistics preBallistics_ = MeterBallistics::standard();
    MeterBallistics postBallistics_ = MeterBallistics::standard();
    double lastTickTime_ = 0;
    double diagLastWrite_ = 0;
    std::int64_t loudnessTickCount_ = 0;
    std::int64_t lastMeterChannelCount_ = 0;
    std::vector<float> meterWindowPreMax_;
    std::vector<float> meterWindowChMax_;
    float meterWindowMasterMax_ = 0;
    LoudnessPair lastLoudnessSnapshot_;
    bool inputSilent_ = false;
    std::optional<std::string> lastPluginError_;
    bool sourceFaultResetQueued_ = false;                           // stateLock_
    std::optional<std::uint32_t> testActiveCaptureSourceID_;        // stateLock_
    mutable std::mutex levelObserversLock_;
    std::map<std::string, LevelObserver> levelObservers_;           // levelObserversLock_
    std::map<std::string, float> sceneIntegratedLUFS_;

    // Scenes and macros (main thread).
    std::unique_ptr<SceneStore> sceneStore_;
    std::unique_ptr<MacroStore> macroStore_;
    std::optional<float> remoteRecallVolumeCeilingDB_;
    std::optional<std::string> sceneDeviceMissingMessage_;
    std::optional<std::string> macroMessage_;
    std::int64_t runMacroCallCount_ = 0;
    std::optional<std::int64_t> lastRunMacroIndex_;

    // Speaker check (main thread).
    SpeakerCheckState speakerCheck_;
    SpeakerCheckGenerator::Config lastSpeakerCheckConfig_;
    std::unique_ptr<platform::Timer> speakerCheckTimer_;
    std::int64_t speakerCheckIndex_ = 0;
    // Renderers (engine queue; messages and room parameters under stateLock_).
    std::vector<std::int64_t> rendererSourceChannels(const Source& s) const;
    void publishRendererMessage(const std::string& message, bool room);
    void clearRendererMessage(bool room);
    void applyPendingPose();
    std::string lastSpatialKey_;
    std::pair<std::int64_t, std::int64_t> lastSpatialSlots_{-1, -1};
    std::optional<std::string> spatialUnavailableMessage_;
    std::string lastRoomKey_;
    std::pair<std::int64_t, std::int64_t> lastRoomSlots_{-1, -1};
    std::optional<RoomParams> lastRoomParams_;
    std::optional<std::string> roomUnavailableMessage_;
    std::optional<RoomHeadPose> headPose_;
    std::unique_ptr<HeadTrackerReceiver> headTracker_;
    bool headTrackerListening_ = false;
    std::optional<std::string> headTrackerError_;
    std::mutex poseLock_;
    std::optional<RoomHeadPose> pendingPose_;  // poseLock_
    bool poseHopQueued_ = false;               // poseLock_
    double lastPoseHop_ = -1;                  // poseLock_
    // The single headphone curve last handed to the engine (no reader; kept for diagnosis).
    struct HeadphoneState {
        HeadphoneEQAvailability availability = HeadphoneEQAvailability::unavailable("");
        HeadphoneEQReject reject = HeadphoneEQReject::none;
    };
    std::mutex headphoneStateLock_;
    HeadphoneState headphoneState_;  // headphoneStateLock_

    // ---- Operator and remote controls (main thread unless said otherwise). ----
    struct EditEffects;
    Source* findSource(const std::string& id);
    Rovoruv* findMonitor(const std::string& id);
    void finishEdit(const EditEffects& effects);
    template <class Edit>
    void editSource(const std::string& id, const EditEffects& effects, Edit&& edit);
    template <class Edit>
    void editMonitor(const std::string& id, const EditEffects& effects, Edit&& edit);
    void setChannelTrim(std::vector<float>& trims, std::int64_t index, float db, const EditEffects& effects);
    /// Satellite interfaces of the live model, in plan order.
    std::vector<std::string> satelliteInterfaceUIDs();
    /// CUT, then the engine moves to the model's interfaces.
    void rebindEngine(bool isSourceSwitch);
    void switchEngine(bool isSourceSwitch);
    void postDevicesUpdated();
    void notifyOscStateChanged();
    void post(std::string_view name, std::map<std::string, std::string> userInfo = {});
    /// A routing pass the caller waits for, unless a start holds the queue.
    void applyRoutingForControls();
    void publishSoloSelection(bool publishRouting, bool waitForPass);
    void editChannelFlags(const std::function<void(ChannelFlags&)>& edit);
    void resetSubControls(SoloSelection::Mode mode);
    void saveMainSection();
    void setMainPhase(bool left, bool on);
    bool monitorPhase(const std::string& id, std::string_view label) const;
    std::vector<AudioDeviceInfo> availableDevices() const;

    SoloSelection sourceSelection_;
    SoloSelection outputSelection_;
    std::optional<std::string> oscMessage_;
    std::shared_ptr<OSCServer> oscServer_;
    std::weak_ptr<OSCApplication> oscApplication_;
    // ---- End of operator and remote controls. ----

    // ---- Engine start, switch, stop and quit ----
    struct SwitchParameters;
    using SharedSwitch = std::shared_ptr<const SwitchParameters>;
    double uptime() const;
    void resetConfigRecovery();
    /// A refused start: its log line, its status text, and whether it
    /// counts as the engine not running; reported to windows later.
    void refuseStart(const std::optional<std::string>& logLine, const std::string& message, bool notRunning);
    void runSwitch(const SharedSwitch& parameters);
    void buildMultiOutput(const SharedSwitch& parameters);
    void startEngine(const SharedSwitch& parameters, const std::optional<AudioDeviceInfo>& input,
                     const std::optional<AudioDeviceInfo>& output);
    void completeSwitch(const SharedSwitch& parameters, const std::optional<AudioDeviceInfo>& output,
                        const std::optional<StartError>& error, const std::optional<std::string>& message);
    void failMultiOutput(std::int64_t generation, const std::string& message);
    void recordLifecycle(const std::string& word, const std::function<void(const std::string&)>& hook);
    /// Engine queue: the aggregate of the last start, and with `leftovers`
    /// every other multi-output device too; failures are left for next time.
    void destroyMultiOutputDevices(bool leftovers);
    /// Runs `task` on the engine queue and waits for it, keeping the longest wait.
    void waitOnEngineQueue(const std::function<void()>& task);
    void noteEngineQueueWait(double seconds);

    std::shared_ptr<platform::CapturePermission> capturePermission_;
    bool authOK_ = false;
    std::optional<StartError> engineStartError_;
    std::int64_t switchGeneration_ = 0;
    bool recoveryPending_ = false;
    bool nextStartIsDeadStartRescue_ = false;
    std::optional<DeadStartWatch> deadStartWatch_;
    bool systemSleeping_ = false;
    double lastSwitchEndedAt_ = 0;
    std::atomic<double> longestEngineQueueWait_{0};
    // stateLock_
    std::int64_t startCallCount_ = 0;
    std::int64_t stopCallCount_ = 0;
    std::shared_ptr<const AggregateDevice> activeMultiOutputAggregate_;
    std::vector<std::string> multiOutputLifecycleLog_;
    std::optional<MonitorController::TalkbackInput> lastStartTalkbackInput_;
};

}  // namespace zevro
