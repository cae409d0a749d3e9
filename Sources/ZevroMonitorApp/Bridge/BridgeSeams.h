#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ZevroCore/Devices/AudioDeviceInfo.h"
#include "ZevroCore/DSP/CalConfig.h"
#include "ZevroCore/Hosting/AudioUnitInsert.h"
#include "ZevroCore/Hosting/AudioUnitRackConfiguration.h"
#include "ZevroCore/Hosting/OutputAudioUnitTarget.h"
#include "ZevroMonitorApp/Model/OutputBinding.h"
#include "ZevroMonitorApp/Model/RoutingConfig.h"
#include "ZevroMonitorApp/Model/SatellitePlanEntry.h"
#include "ZevroMonitorApp/Planners/OutputLatencyPlans.h"
#include "ZevroMonitorApp/Planners/RoutingEngine.h"

namespace zevro {

/// The insert plan of the main outputs.
struct MainAudioUnitPlan {
    std::vector<OutputAudioUnitTarget> targets;
    /// Channels of main outputs whose insert chain cannot be bound.
    std::set<std::int64_t> refusedChannels;
    /// Output id → refusal message.
    std::map<std::string, std::string> errors;
    bool operator==(const MainAudioUnitPlan&) const = default;
};

/// Where the routing pass and the CUT mirror reach subsystems the bridge
/// does not own (plug-in racks, calibration, renderers, headphone EQ,
/// satellites, remote notifications, recovery, the plug-in popover). Each
/// operation answers the neutral value of a system without that feature and
/// records its call by name, so a pass can be checked for reaching it; the
/// owning subsystem overrides it. Callable from the main thread and the
/// engine queue.
class BridgeSeams {
public:
    virtual ~BridgeSeams() = default;

    // Plug-in racks.
    virtual std::map<std::string, std::vector<AudioUnitInsert>> racks();
    /// The main rack for the model's selected output.
    virtual AudioUnitRackConfiguration mainRackConfiguration(const RoutingConfig& config,
                                                             const std::vector<AudioDeviceInfo>& devices);
    struct MainPlanInputs {
        const RoutingConfig& config;
        const OutputBinding& binding;
        const std::vector<AudioDeviceInfo>& available;
        const RoutingEngine::ChannelOwners& channelOwners;
        const std::set<std::int64_t>& activeChannels;
        const std::set<std::string>& quotaRejected;
        const std::map<std::string, std::vector<AudioUnitInsert>>& racks;
        std::uint64_t epoch = 0;
    };
    virtual MainAudioUnitPlan mainAudioUnitPlan(const MainPlanInputs& inputs);
    struct CuePlanInputs {
        const std::vector<Rovoruv>& cues;
        const std::vector<RoutingEngine::CuePair>& pairs;
        const std::set<std::int64_t>& reservedChannels;
        const std::map<std::string, std::vector<AudioUnitInsert>>& racks;
        std::uint64_t epoch = 0;
        const std::vector<std::uint64_t>& busEpochs;
        const std::optional<std::string>& defaultDeviceUID;
        const std::map<std::string, std::int64_t>& deviceOffsets;
    };
    virtual std::vector<OutputAudioUnitTarget> cueAudioUnitTargets(const CuePlanInputs& inputs);
    /// The identity a main output's processing is prepared for; none when it
    /// cannot be trusted.
    virtual std::optional<std::string> mainProcessingIdentity(const Rovoruv& monitor, const OutputBinding& binding,
                                                              const std::vector<AudioDeviceInfo>& available,
                                                              std::uint64_t epoch);

    // Calibration.
    struct CalibrationInputs {
        const std::vector<Rovoruv>& mains;
        const std::vector<std::string>& activeMonitorIDs;
        const OutputBinding& binding;
        const std::vector<AudioDeviceInfo>& available;
        const RoutingEngine::ChannelOwners& channelOwners;
        const std::set<std::int64_t>& mainsChannels;
        const std::set<std::string>& quotaRejected;
        const std::vector<Rovoruv>& cues;
        const std::vector<RoutingEngine::CuePair>& pairs;
        std::uint64_t epoch = 0;
        const std::optional<std::string>& defaultDeviceUID;
    };
    virtual CalConfig acceptedCalibration(const CalibrationInputs& inputs);

    // Renderers and headphone correction (engine queue).
    virtual std::optional<OutputLatencyPlans::RoomTiming> roomPreparedTiming();
    virtual std::optional<OutputLatencyPlans::SpatialTiming> spatialPreparedTiming();
    /// The cue programme's own gain-domain publication (a pass with cues enabled).
    virtual void publishCueProgramme();

    // Satellite outputs.
    virtual std::map<std::uint32_t, std::vector<std::int64_t>> satelliteRoutesToPublish(
        const std::vector<SatellitePlanEntry>& plan, const std::vector<std::pair<std::uint32_t, std::int64_t>>& running);
    virtual void requestSatelliteRebind();
    /// The satellite plan of the live model (main thread).
    virtual std::vector<SatellitePlanEntry> currentSatellitePlan();

    // Main thread.
    virtual void prepareForMonitorSwitch();
    virtual void prepareForMainOwnerChange();
    /// Stops an attached room check; `reason` is "volume" or "cut".
    virtual void stopRoomCheck(const std::string& reason);
    virtual void notifyOscStateChanged();
    virtual void setAirPlayCut(bool cut);
    /// Every metering tick that is not skipped (not recorded: 20 times a second).
    virtual void serviceAirPlay(const std::optional<std::string>& monitorID, const std::optional<std::string>& sinkUID,
                                bool muted);
    /// A room check session exists (`stopRoomCheck` has something to stop).
    virtual bool hasRoomCheckSession();
    /// A room check is waiting or measuring: speaker-check starts are ignored.
    virtual bool roomCheckBlocksSpeakerCheck();
    virtual void invalidateCueArming();
    virtual void handleEngineConfigurationChange(const std::string& reason);
    virtual void refreshDevices();
    virtual void noteDefaultDeviceMoved(bool output);
    virtual void systemWillSleep();
    /// Stops the AirPlay output when it plays for an output other than `monitorID`.
    virtual void stopAirPlayUnlessFor(const std::string& monitorID);

    // Engine start and stop (main thread).
    /// The recovery state the bridge does not keep itself: restart limiter,
    /// stall detector, pending and deferred restarts.
    virtual void resetConfigRecovery();
    virtual void scheduleDeferredConfigCheck();
    virtual void refreshBoundDeviceDescriptors();
    virtual void stopSpeakerCheck();
    virtual void handleEngineStoppedForSpeakerCheck();
    /// Keeps the full state of every open plug-in editor before a start.
    virtual void saveEditorStates();
    /// What the black box reports as bound; all empty: nothing is.
    virtual void updateBlackBoxBinding(const std::optional<AudioDeviceInfo>& input,
                                       const std::vector<AudioDeviceInfo>& outputs,
                                       const std::optional<AudioDeviceInfo>& output);
    virtual void setBlackBoxLastBoundOutput(const AudioDeviceInfo& output);
    virtual void stopAirPlayOutput();
    /// The talkback latch off, as a local request.
    virtual void releaseTalkbackLatch();

    /// The names of the calls made so far, in order.
    std::vector<std::string> calls() const;
    void clearCalls();

protected:
    void record(std::string call);

private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

}  // namespace zevro
