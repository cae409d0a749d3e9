/*
 * Every member function except the destructor is pure virtual, and section comments group them
 * into read-only figures, construction settings, processing plans, routing tables, gain law,
 * loudness, start and stop, and meters and renderer steps. A caller holds an EngineControl, so the
 * production MonitorControllerEngine or any other implementation can stand behind it. Six of the
 * configure calls share one shape: targets, a sample rate, an output channel count and a prepare
 * flag. The output and source rack calls take their own arguments. The only setters that return
 * anything are the spatial, room and headphone EQ calls, which report a bool or a reject value.
 */
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ZevroCore/Controller/MonitorController.h"
#include "ZevroCore/DSP/SpatialRenderer.h"

namespace zevro {

/// The engine calls the bridge makes, one to one with `MonitorController`.
/// The bridge speaks to the engine only through this interface, so the
/// order and content of its calls can be checked call by call.
class EngineControl {
public:
    // Virtual, so an implementation can be destroyed through an EngineControl pointer.
    virtual ~EngineControl() = default;

    // Figures.
    virtual bool isRunning() const = 0;
    // Figures are const reads. In production each one comes straight from the controller or from
    // one of its engines.
    virtual MonitorControllerStats stats() const = 0;
    /// The render side's current sample rate (0 when not running) and its
    /// negotiated channel count.
    virtual double renderSampleRate() const = 0;
    virtual std::int64_t renderChannels() const = 0;
    virtual double captureSampleRate() const = 0;
    virtual std::vector<SatelliteStatus> satelliteStatus() const = 0;
    virtual MonitorController::RoomSnapshot roomSnapshot() const = 0;
    virtual MonitorController::SpatialSnapshot spatialSnapshot() const = 0;
    // Reports whether a talkback engine exists, not whether talkback is switched on;
    // setTalkbackEnabled governs the latter. In production this is a null check on the
    // controller's talkback engine.
    virtual bool hasTalkbackEngine() const = 0;

    // Settings at construction.
    virtual void setMixingPrecision(bool doublePrecision) = 0;
    // Switches only the capture-side loudness meter. Output loudness has its own switch,
    // setOutputLoudnessEnabled.
    virtual void setCaptureLoudnessEnabled(bool enabled) = 0;

    // Processing plans.
    virtual void configureOutputAudioUnits(const AudioUnitRackConfiguration& configuration, bool prepare) = 0;
    // Targets are optional, so passing none differs from passing an empty list. Unlike the
    // output-side configure calls, this one takes both an input and an output channel count.
    virtual void configureSourceAudioUnits(const std::optional<std::vector<SourceAudioUnitTarget>>& targets,
                                           double sampleRate, std::int64_t inputChannels,
                                           std::int64_t outputChannels, bool allowRawSourceConsumers,
                                           bool preserveInputFailures) = 0;
    virtual void configureMainAudioUnits(const std::vector<OutputAudioUnitTarget>& targets,
                                         const std::optional<std::string>& primaryID, double sampleRate,
                                         std::int64_t outputChannels, bool prepare) = 0;
    virtual void configureMainBassManagement(const std::vector<OutputBassManagementTarget>& targets,
                                             double sampleRate, std::int64_t outputChannels, bool prepare) = 0;
    virtual void configureOutputHeadphoneEQ(const std::vector<OutputHeadphoneEQTarget>& targets, double sampleRate,
                                            std::int64_t outputChannels, bool prepare) = 0;
    virtual void configureCueAudioUnits(const std::vector<OutputAudioUnitTarget>& targets, double sampleRate,
                                        std::int64_t outputChannels, bool prepare) = 0;
    virtual void configureCueBassManagement(const std::vector<OutputBassManagementTarget>& targets,
                                            double sampleRate, std::int64_t outputChannels, bool prepare) = 0;
    virtual void configureOutputLatency(const std::vector<OutputLatencyTarget>& targets, double sampleRate,
                                        std::int64_t outputChannels, bool prepare) = 0;
    // Takes source targets, output latency targets, output effects, the route and the mix slots in
    // a single call. These are the same kinds of data that the configure calls, setRoute and
    // setMixSlots otherwise deliver one at a time.
    virtual void holdForProgrammePublication(const std::optional<std::vector<SourceAudioUnitTarget>>& sourceTargets,
                                             const std::vector<OutputLatencyTarget>& outputTargets,
                                             const std::vector<OutputAudioUnitTarget>& outputEffects,
                                             const std::vector<std::int64_t>& route,
                                             const std::vector<MonitorController::MixSlot>& mixSlots) = 0;
    virtual void setBassManagement(const BMConfig& config) = 0;
    virtual void setOutputCalibration(const CalConfig& config) = 0;
    virtual void setSatelliteRoutes(const std::map<std::uint32_t, std::vector<std::int64_t>>& routes) = 0;

    // Routing tables.
    virtual void setRoute(const std::vector<std::int64_t>& route) = 0;
    virtual void setMixSlots(const std::vector<MonitorController::MixSlot>& slots) = 0;
    virtual void setTalkbackTargetMask(const std::vector<bool>& mask) = 0;
    virtual void setStereoFoldPairs(const std::vector<GainStage::FoldPair>& pairs) = 0;
    // In production this goes directly to the controller's gain stage, with from passed unchanged.
    virtual void clearStereoFoldPairs(std::int64_t from) = 0;
    virtual void setGainDomains(const std::vector<std::int64_t>& domains) = 0;

    // Gain law.
    virtual void setMuted(bool muted) = 0;
    virtual void setDimmed(bool dimmed) = 0;
    virtual void setDimDB(float db) = 0;
    virtual void setOutputMuted(std::int64_t channel, bool muted) = 0;
    virtual void setOutputSoloed(std::int64_t channel, bool soloed) = 0;
    virtual void setPhaseInverted(std::int64_t channel, bool inverted) = 0;
    virtual void setOutputTrim(std::int64_t channel, float linear) = 0;
    virtual void setCueMuted(std::int64_t domain, bool muted) = 0;
    virtual void setTalkbackEnabled(bool enabled) = 0;
    virtual void setTalkbackLevelDB(float db) = 0;
    // Operator controls: volume, input-channel mutes, solo reset.
    virtual void setVolumeDB(float db) = 0;
    virtual void setInputChannelMutes(const std::vector<bool>& mutes) = 0;
    virtual void clearAllSolo() = 0;

    // Loudness.
    virtual void setLoudnessChannels(const std::vector<LoudnessMeter::ChannelWeight>& channels, double rate) = 0;
    virtual void resetLoudness() = 0;
    virtual void setOutputLoudnessChannels(const std::vector<LoudnessMeter::ChannelWeight>& channels,
                                           double rate) = 0;
    virtual void resetOutputLoudness() = 0;
    virtual void setOutputLoudnessEnabled(bool enabled) = 0;

    // Engine start and stop (the engine queue), with what a start leaves behind.
    /// Throws what the controller's start throws.
    virtual void start(const MonitorController::StartOptions& options) = 0;
    virtual void stop() = 0;
    // In production the preferences are stored on the controller and nothing else is applied by
    // this call.
    virtual void setClockPreferences(const DeviceClockPreferences& preferences) = 0;
    virtual std::vector<std::string> satelliteSkips() const = 0;
    virtual CaptureEngine::Negotiation lastNegotiation() const = 0;
    /// The capture device of the running engine; none when nothing captures.
    virtual std::optional<std::uint32_t> activeSourceID() const = 0;
    // Meters, faults, the test signal, the renderers and the single headphone
    // curve (the metering tick, scenes, speaker check and renderer steps).
    virtual std::vector<float> captureLevelsAndReset() = 0;
    // These level and snapshot reads are non-const, unlike the figures above. The production
    // versions call the controller's AndReset methods and the meters' snapshot getters.
    virtual OutputLevels outputLevelsAndReset() = 0;
    virtual LoudnessSnapshot sourceLoudnessSnapshot() = 0;
    virtual LoudnessSnapshot outputLoudnessSnapshot() = 0;
    /// The message of the rack serving the primary main output.
    virtual std::optional<std::string> pluginErrorMessage() const = 0;
    virtual void servicePluginLatencyChanges() = 0;
    virtual void serviceSourceOutputFaults() = 0;
    virtual void setSpeakerCheck(const SpeakerCheckGenerator::Config& config) = 0;
    // In production this is read from the render engine, not from the controller.
    virtual bool isRoomCheckDraining() const = 0;
    // The bool is the implementation's own result, passed back unchanged. The two slots can later
    // be moved on their own with setSpatialSlots, without repeating the rest.
    virtual bool setSpatial(bool enabled, std::int64_t lSlot, std::int64_t rSlot, double sampleRate,
                            std::uint32_t inputLayoutTag, const std::vector<std::int64_t>& bedChannels,
                            const SpatialOptions& options) = 0;
    virtual bool setSpatialSlots(std::int64_t lSlot, std::int64_t rSlot) = 0;
    /// The source insert racks are published: sources play on their own channels.
    virtual bool sourceInsertsAuthoritative() const = 0;
    virtual SpatialStatus spatialStatus() const = 0;
    // Same pattern as setSpatial, but taking speakers, an HRTF path and room parameters.
    // setRoomSlots and setRoomParams each change one part afterwards.
    virtual bool setRoom(bool enabled, std::int64_t lSlot, std::int64_t rSlot, double sampleRate,
                         const std::vector<RoomSpeaker>& speakers, const std::string& hrtfPath,
                         const RoomParams& params) = 0;
    virtual bool setRoomSlots(std::int64_t lSlot, std::int64_t rSlot) = 0;
    virtual bool setRoomParams(const RoomParams& params) = 0;
    // Reports the outcome as a HeadphoneEQReject value rather than a bool.
    virtual HeadphoneEQReject setHeadphoneEQ(const HeadphoneEQConfig& config) = 0;
    // The status is looked up by output id; an empty optional is whatever the headphone EQ part
    // answers for that id.
    virtual std::optional<HeadphoneEQStatus> outputHeadphoneStatus(const std::string& id) const = 0;
};

}  // namespace zevro
