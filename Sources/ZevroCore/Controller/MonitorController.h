#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/RealTime/UnfairLock.h"
#include "ZevroCore/Controller/ControllerBuses.h"
#include "ZevroCore/Controller/MonitorControllerError.h"
#include "ZevroCore/Controller/MonitorControllerStats.h"
#include "ZevroCore/Controller/ProgrammePublicationScope.h"
#include "ZevroCore/Controller/SatelliteStatus.h"
#include "ZevroCore/Controller/SceneParams.h"
#include "ZevroCore/Devices/DeviceClockPreferences.h"
#include "ZevroCore/DSP/BMConfig.h"
#include "ZevroCore/DSP/CalConfig.h"
#include "ZevroCore/DSP/GainStage.h"
#include "ZevroCore/DSP/HeadphoneEQConfig.h"
#include "ZevroCore/DSP/OutputBassManagementTargets.h"
#include "ZevroCore/DSP/OutputHeadphoneEQTargets.h"
#include "ZevroCore/DSP/RoomParams.h"
#include "ZevroCore/DSP/SOFAHRTF.h"
#include "ZevroCore/DSP/SpatialOptions.h"
#include "ZevroCore/DSP/SpeakerCheckGenerator.h"
#include "ZevroCore/Hosting/AudioUnitRackConfiguration.h"
#include "ZevroCore/Hosting/OutputAudioUnitRacks.h"
#include "ZevroCore/Hosting/SourceOutputFaults.h"
#include "ZevroCore/DSP/LoudnessMeter.h"
#include "ZevroCore/Transport/CaptureAccumulator.h"
#include "ZevroCore/Transport/CaptureChannelMapping.h"
#include "ZevroCore/Transport/CaptureEngine.h"
#include "ZevroCore/Transport/OutputLevelMeter.h"
#include "ZevroCore/Transport/RenderEngine.h"
#include "ZevroCore/Transport/RingBridge.h"
#include "ZevroCore/Transport/SatelliteLane.h"

namespace zevro {

class AudioUnitRack;
class BassManagementProcessor;
class HeadphoneEQProcessor;
class MixingPrecision;
class OutputCalibrationProcessor;
class OutputLatencyCompensation;
class PluginLatencyChanges;
class RoomRenderer;
class SourceAudioUnitRacks;
class SpatialRenderer;

/// The one object through which the application drives the monitoring
/// engine. It owns every engine component for its whole life and wires them
/// once at construction; afterwards only their contents change. `start` and
/// `stop` come from one serial context; controls and `stats` from any thread.
class MonitorController final : public std::enable_shared_from_this<MonitorController> {
public:
    struct TalkbackInput {
        std::uint32_t id = 0;
        std::string name;
    };

    struct StartOptions {
        std::uint32_t sourceID = 0;
        std::string sourceName;
        std::uint32_t sinkID = 0;
        std::string sinkName;
        CaptureEngine::FormatStrategy formatStrategy = CaptureEngine::FormatStrategy::acceptPostBind;
        bool allowNonWhitelistedSink = false;
        std::optional<TalkbackInput> talkbackInput;
        std::int64_t talkbackChannel = 0;
        std::optional<CaptureChannelMapping::SourceRequirement> sourceRequirement;
        std::vector<SatelliteSpec> satellites;
    };

    struct MixSlot {
        std::int64_t outCh = -1;
        std::vector<float> coeff;
        bool operator==(const MixSlot&) const = default;
    };

    static constexpr std::int64_t ringSampleCapacity = std::int64_t{1} << 20;
    static constexpr double prefillDeadlineSeconds = 1.5;
    static constexpr double prefillPollSeconds = 0.02;

    static std::shared_ptr<MonitorController> create();
    ~MonitorController();
    MonitorController(const MonitorController&) = delete;
    MonitorController& operator=(const MonitorController&) = delete;

    // Clock preferences, applied at every start.
    DeviceClockPreferences clockPreferences;
    DeviceClockReport lastDeviceClockReport() const;

    // Components.
    const std::shared_ptr<RingBridge>& ring() const { return ring_; }
    GainStage& gain() { return *gain_; }
    const std::shared_ptr<GainStage>& gainStage() const { return gain_; }
    CaptureEngine& captureEngine() { return *captureEngine_; }
    RenderEngine& renderEngine() { return *renderEngine_; }
    CaptureAccumulator& accumulator() { return *accumulator_; }
    BassManagementProcessor& bassManagement() { return *bassManagement_; }
    OutputCalibrationProcessor& outputCalibration() { return *outputCalibration_; }
    SpeakerCheckGenerator& speakerCheck() { return *speakerCheck_; }
    HeadphoneEQProcessor& headphoneEQ() { return *headphoneEQ_; }
    OutputHeadphoneEQTargets& outputHeadphoneEQ() { return *outputHeadphoneEQ_; }
    OutputLatencyCompensation& outputLatencyCompensation() { return *outputLatencyCompensation_; }
    PluginLatencyChanges& pluginLatencyChanges() { return *pluginLatencyChanges_; }
    SpatialRenderer& spatialRenderer() { return *spatialRenderer_; }
    RoomRenderer& roomRenderer() { return *roomRenderer_; }
    MixingPrecision& mixingPrecision() { return *mixingPrecision_; }
    SourceAudioUnitRacks& sourceAudioUnitRacks() { return *sourceAudioUnitRacks_; }
    OutputAudioUnitRacks& mainAudioUnitRacks() { return *mainAudioUnitRacks_; }
    OutputAudioUnitRacks& cueAudioUnitRacks() { return *cueAudioUnitRacks_; }
    OutputBassManagementTargets& cueBassManagement() { return *cueBassManagement_; }
    OutputBassManagementTargets& mainBassManagement() { return *mainBassManagement_; }
    /// The rack serving the primary main output: the published primary
    /// main entry's rack, else the single whole-output rack. Control code.
    OutputAudioUnitRacks::RackHandle audioUnitRack() const;
    std::shared_ptr<RingBridge> talkbackRing() const;
    std::shared_ptr<CaptureEngine> talkbackEngine() const;

    bool isRunning() const;
    std::optional<std::uint32_t> activeSourceID() const;
    std::optional<std::uint32_t> activeSinkID() const;

    // Start and stop (one serial context).
    /// Throws MonitorControllerError.
    void start(const StartOptions& options);
    void stop();
    static std::int64_t prefillWatermark(std::int64_t channels, double sampleRate, std::int64_t ringCapacity);

    // Rebuild requests (any thread).
    void requestEngineRebuild(const std::string& reason);
    bool engineRebuildPending() const;
    std::uint64_t engineRebuilds() const;
    std::string lastEngineRebuildReason() const;
    void consumeEngineRebuildRequest();

    // Configuration changes. Set once, before the first start.
    std::function<void(const std::string&)> onEngineConfigurationChange;
    std::uint64_t engineConfigurationChanges() const;

    // Lanes.
    std::vector<SatelliteStatus> satelliteStatus() const;
    std::vector<std::string> satelliteSkips() const;
    void setSatelliteRoutes(const std::map<std::uint32_t, std::vector<std::int64_t>>& routes);

    // Statistics.
    MonitorControllerStats stats() const;

    // Processing configuration hand-over. Single processors prepare at the
    // running rate (the render side's, else 48 kHz) and are prepared again
    // at the negotiated rate by the next start.
    void setOutputCalibration(const CalConfig& config);
    void setBassManagement(const BMConfig& config);
    HeadphoneEQReject setHeadphoneEQ(const HeadphoneEQConfig& config);
    void setSpeakerCheck(const SpeakerCheckGenerator::Config& config);
    struct RendererSlots {
        std::int64_t lSlot = -1;
        std::int64_t rSlot = -1;
        bool enabled = false;
    };
    struct SpatialSnapshot {
        std::int64_t lSlot = -1;
        std::int64_t rSlot = -1;
        bool configured = false;
        std::uint64_t failures = 0;
    };
    struct RoomSnapshot {
        std::int64_t lSlot = -1;
        std::int64_t rSlot = -1;
        bool enabled = false;
        RoomStatus status;
    };
    /// False (renderer reset, slots −1) when the renderer refuses.
    bool setSpatial(bool enabled, std::int64_t lSlot, std::int64_t rSlot, double sampleRate,
                    std::uint32_t inputLayoutTag, const std::vector<std::int64_t>& bedChannels,
                    const SpatialOptions& options);
    bool setSpatialSlots(std::int64_t lSlot, std::int64_t rSlot);
    bool setRoom(bool enabled, std::int64_t lSlot, std::int64_t rSlot, double sampleRate,
                 const std::vector<RoomSpeaker>& speakers, const std::string& hrtfPath, const RoomParams& params);
    bool setRoomSlots(std::int64_t lSlot, std::int64_t rSlot);
    /// The cached set for the same path and rate, else a new load (throws
    /// the loader's error and keeps the cache).
    std::shared_ptr<const SOFAHRTF> roomHRTF(const std::string& path, double sampleRate);
    SpatialSnapshot spatialSnapshot() const;
    RoomSnapshot roomSnapshot() const;

    // Per-output plans: staged for the next start, prepared now when asked
    // and the format is valid, else cleared. Preparation errors are thrown.
    void configureMainAudioUnits(const std::vector<OutputAudioUnitTarget>& targets,
                                 const std::optional<std::string>& primaryID, double sampleRate,
                                 std::int64_t outputChannels, bool prepare);
    void configureCueAudioUnits(const std::vector<OutputAudioUnitTarget>& targets, double sampleRate,
                                std::int64_t outputChannels, bool prepare);
    void configureOutputAudioUnits(const AudioUnitRackConfiguration& configuration, bool prepare);
    void configureMainBassManagement(const std::vector<OutputBassManagementTarget>& targets, double sampleRate,
                                     std::int64_t outputChannels, bool prepare);
    void configureCueBassManagement(const std::vector<OutputBassManagementTarget>& targets, double sampleRate,
                                    std::int64_t outputChannels, bool prepare);
    void configureOutputHeadphoneEQ(const std::vector<OutputHeadphoneEQTarget>& targets, double sampleRate,
                                    std::int64_t outputChannels, bool prepare);
    void configureSourceAudioUnits(const std::optional<std::vector<SourceAudioUnitTarget>>& targets,
                                   double sampleRate, std::int64_t inputChannels, std::int64_t outputChannels,
                                   bool allowRawSourceConsumers, bool preserveInputFailures);

    /// Plug-in latencies in seconds by target id; NaN equals NaN.
    struct LatencyReports {
        std::map<std::string, double> source;
        std::map<std::string, double> main;
        std::map<std::string, double> cue;
        bool operator==(const LatencyReports& other) const;
    };

    // Programme publication and latency holds (engine queue).
    /// Holds silent, with a processing-history reset requested, the output
    /// channels whose programme the next publication changes; returns them.
    std::uint64_t holdForProgrammePublication(const std::optional<std::vector<SourceAudioUnitTarget>>& sourceTargets,
                                              const std::vector<OutputLatencyTarget>& outputTargets,
                                              const std::vector<OutputAudioUnitTarget>& outputEffects,
                                              const std::vector<std::int64_t>& route,
                                              const std::vector<MixSlot>& mixSlots);
    /// Stages and prepares the output latency alignment; rethrows its error
    /// after the latency scope is published.
    void configureOutputLatency(const std::vector<OutputLatencyTarget>& targets, double sampleRate,
                                std::int64_t outputChannels, bool prepare);
    bool pluginLatencyRefreshPending() const;

    // Services the engine bridge polls (engine queue, one pass at a time).
    /// True when the alignment is current and the latest latency revision
    /// acknowledged; false while work is pending or was refused.
    bool servicePluginLatencyChanges();
    /// True only when this pass finished a processing-history reset.
    bool serviceSourceOutputFaults();
    std::optional<LatencyReports> cachedLatencyReports() const;

    // Scene parameters.
    SceneParams sceneSnapshot() const;
    /// Field by field, as the single controls; never throws (a refused
    /// route is logged and the old one stays).
    void applyScene(const SceneParams& scene);

    // Gain-law controls.
    void setVolumeDB(float db);
    void setMuted(bool muted);
    void setDimmed(bool dimmed);
    void setDimDB(float db);
    void setOutputTrim(std::int64_t channel, float linear);
    void setOutputMuted(std::int64_t channel, bool muted);
    void setOutputSoloed(std::int64_t channel, bool soloed);
    void clearAllSolo();
    void setPhaseInverted(std::int64_t channel, bool inverted);
    void setGainDomains(const std::vector<std::int64_t>& domains);
    std::array<std::int64_t, 64> gainDomainsSnapshot();
    void setCueMuted(std::int64_t domain, bool muted);
    bool cueMutedSnapshot(std::int64_t domain);
    void setCueVolumeDB(std::int64_t domain, float db);
    void setStereoFoldPairs(const std::vector<GainStage::FoldPair>& pairs);
    void setTalkbackEnabled(bool enabled);
    void setTalkbackLevelDB(float db);

    // Routing tables.
    /// Throws MonitorControllerError::routeLengthOutOfRange for 0 or more than 64 entries.
    void setRoute(const std::vector<std::int64_t>& route);
    void setMixSlots(const std::vector<MixSlot>& slots);
    std::vector<MixSlot> mixSlotsSnapshot() const;
    void setTalkbackTargetMask(const std::vector<bool>& mask);
    std::vector<bool> talkbackTargetMaskSnapshot() const;
    void setInputChannelMutes(const std::vector<bool>& mutes);
    std::vector<bool> inputChannelMutesSnapshot();

    // Meters.
    OutputLevels outputLevelsAndReset();
    std::vector<float> captureLevelsAndReset();
    void setLoudnessChannels(const std::vector<LoudnessMeter::ChannelWeight>& channels, double sampleRate);
    void resetLoudness();
    void setOutputLoudnessChannels(const std::vector<LoudnessMeter::ChannelWeight>& channels, double sampleRate);
    void resetOutputLoudness();
    void setOutputLoudnessEnabled(bool enabled);
    bool isOutputLoudnessEnabled();
    std::vector<LoudnessMeter::ChannelWeight> outputLoudnessChannelsSnapshot() const;

private:
    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };

public:
    explicit MonitorController(ConstructionKey);

private:
    struct State {
        std::vector<std::shared_ptr<SatelliteLane>> satelliteLanes;
        std::vector<std::string> satelliteSkips;
        bool running = false;
        std::string sourceName;
        std::string sinkName;
        std::vector<std::int64_t> route;
        std::int64_t outChannels = 64;
        bool muted = false;
        bool dimmed = false;
        float volumeDB = 0.0f;
        std::uint32_t sourceID = 0;
        std::uint32_t sinkID = 0;
        CaptureEngine::FormatStrategy formatStrategy = CaptureEngine::FormatStrategy::acceptPostBind;
        std::uint32_t talkbackSourceID = 0;
        std::string talkbackSourceName;
        bool talkbackAvailable = false;
        std::vector<std::int64_t> mixSlotOut;
        std::vector<float> mixCoeff;
        std::array<bool, 64> talkbackTargetMask{};
        std::optional<BMConfig> lastBMConfig;
        double lastBMSampleRate = 48000;
        std::optional<CalConfig> lastCalConfig;
        std::optional<HeadphoneEQConfig> lastHeadphoneEQConfig;
        double lastHeadphoneEQSampleRate = 0;
        HeadphoneEQReject lastHeadphoneEQReject = HeadphoneEQReject::none;
        bool spatialEnabled = false;
        std::int64_t spatialLSlot = -1;
        std::int64_t spatialRSlot = -1;
        bool roomEnabled = false;
        std::int64_t roomLSlot = -1;
        std::int64_t roomRSlot = -1;
    };

    void wire();
    void forwardConfigurationChange(const char* reason);
    void failStart();
    void startLanes(const StartOptions& options, double renderRate, std::vector<std::shared_ptr<SatelliteLane>>& lanes);
    void waitForPrefill(std::int64_t channels, double rate);
    void publishDefaultRoute();
    void startTalkback(const StartOptions& options, double renderRate);
    static std::vector<std::int64_t> identityRoute();
    void publishLatencyScope();
    double runningRate() const;
    struct ResetFormat {
        double rate = 0;
        std::int64_t width = 0;
    };
    std::optional<ResetFormat> resetFormat() const;
    /// The reset format and a due reset, or none (the pass then gives up).
    std::optional<std::pair<ResetFormat, SourceOutputFaults::Reset>> beginServiceReset();
    bool resetRendererProcessingHistory(std::uint64_t channels);
    void recordSpatial(bool enabled, std::int64_t lSlot, std::int64_t rSlot);
    void recordRoom(bool enabled, std::int64_t lSlot, std::int64_t rSlot);
    bool recordPendingLatency(std::uint64_t generation, std::optional<LatencyReports> reports);
    void reprepareOutputStages(const ResetFormat& format, std::uint64_t channels);
    bool realignLatency(const ResetFormat& format, std::uint64_t channels, const LatencyReports& latencies);
    bool finishReset(std::uint64_t channels, const ResetFormat& format);
    /// The single processors again at the negotiated rate (start).
    void reprepareProcessors(double rate);
    LatencyReports currentLatencies() const;

    std::shared_ptr<RingBridge> ring_;
    std::shared_ptr<GainStage> gain_;
    std::shared_ptr<CaptureAccumulator> accumulator_;
    std::shared_ptr<BassManagementProcessor> bassManagement_;
    std::shared_ptr<OutputCalibrationProcessor> outputCalibration_;
    std::shared_ptr<SpeakerCheckGenerator> speakerCheck_;
    std::shared_ptr<HeadphoneEQProcessor> headphoneEQ_;
    std::shared_ptr<OutputHeadphoneEQTargets> outputHeadphoneEQ_;
    std::shared_ptr<OutputLatencyCompensation> outputLatencyCompensation_;
    std::shared_ptr<PluginLatencyChanges> pluginLatencyChanges_;
    std::shared_ptr<SpatialRenderer> spatialRenderer_;
    std::shared_ptr<RoomRenderer> roomRenderer_;
    std::shared_ptr<MixingPrecision> mixingPrecision_;
    std::shared_ptr<SourceAudioUnitRacks> sourceAudioUnitRacks_;
    std::shared_ptr<AudioUnitRack> legacyAudioUnitRack_;
    std::shared_ptr<OutputAudioUnitRacks> mainAudioUnitRacks_;
    std::shared_ptr<OutputAudioUnitRacks> cueAudioUnitRacks_;
    std::shared_ptr<OutputBassManagementTargets> cueBassManagement_;
    std::shared_ptr<OutputBassManagementTargets> mainBassManagement_;
    std::shared_ptr<CaptureEngine> captureEngine_;
    std::shared_ptr<RenderEngine> renderEngine_;

    RouteBus routeBus_;
    MixBus mixBus_;
    TalkbackMaskBus talkbackMaskBus_;
    SpatialSlotBus spatialBus_;
    SpatialSlotBus roomBus_;
    InputMuteBus inputMuteBus_;

    /// Serialises main headphone EQ hand-overs with the start; taken before lock_.
    std::mutex headphoneControlLock_;
    mutable platform::UnfairLock lock_;
    State state_;                                         // lock_
    std::optional<std::string> pendingEngineRebuildReason_;  // lock_
    std::uint64_t engineRebuilds_ = 0;                    // lock_
    std::string lastEngineRebuildReason_;                 // lock_
    DeviceClockReport deviceClockReport_;                 // lock_
    std::vector<LoudnessMeter::ChannelWeight> outputLoudnessChannels_;  // lock_
    std::optional<LatencyReports> cachedLatencyReports_;  // lock_
    struct HRTFCache {
        std::string path;
        double sampleRate = 0;
        std::shared_ptr<const SOFAHRTF> hrtf;
    };
    std::optional<HRTFCache> roomHRTFCache_;  // lock_
    std::optional<LatencyReports> pendingLatencyReports_;  // lock_
    std::optional<std::uint64_t> pendingLatencyGeneration_;  // lock_
    std::shared_ptr<RingBridge> talkbackRing_;            // lock_
    std::shared_ptr<CaptureEngine> talkbackEngine_;       // lock_
};

}  // namespace zevro
