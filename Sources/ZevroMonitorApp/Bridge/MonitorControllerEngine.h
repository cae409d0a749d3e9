/*
 * Declares the production EngineControl: a final class that holds one shared MonitorController and
 * overrides the interface's calls in the interface's own order. Each override is defined as a
 * forward to that controller or to one of its parts. Apart from the overrides, the class adds only
 * a constructor and a read accessor for the controller.
 */
#pragma once

#include <memory>

#include "ZevroMonitorApp/Bridge/EngineControl.h"

namespace zevro {

/// The engine the bridge drives in production: every call forwarded to the
/// one `MonitorController`.
class MonitorControllerEngine final : public EngineControl {
public:
    // Explicit, so a bare shared_ptr never converts to an engine implicitly. The pointer must be
    // non-null, because every override dereferences it.
    explicit MonitorControllerEngine(std::shared_ptr<MonitorController> controller);

    // Returns a reference to the held pointer, letting a caller reach the controller past the
    // interface. Copying the result shares ownership of the controller.
    const std::shared_ptr<MonitorController>& controller() const { return controller_; }

    // Figures forward as const reads. Render and capture figures come from the controller's
    // engines.
    bool isRunning() const override;
    MonitorControllerStats stats() const override;
    double renderSampleRate() const override;
    std::int64_t renderChannels() const override;
    double captureSampleRate() const override;
    std::vector<SatelliteStatus> satelliteStatus() const override;
    MonitorController::RoomSnapshot roomSnapshot() const override;
    MonitorController::SpatialSnapshot spatialSnapshot() const override;
    bool hasTalkbackEngine() const override;

    // Construction settings reach the controller's mixing-precision and capture-loudness parts.
    void setMixingPrecision(bool doublePrecision) override;
    void setCaptureLoudnessEnabled(bool enabled) override;

    // Plan calls forward every argument unchanged, including the prepare flag.
    void configureOutputAudioUnits(const AudioUnitRackConfiguration& configuration, bool prepare) override;
    void configureSourceAudioUnits(const std::optional<std::vector<SourceAudioUnitTarget>>& targets,
                                   double sampleRate, std::int64_t inputChannels, std::int64_t outputChannels,
                                   bool allowRawSourceConsumers, bool preserveInputFailures) override;
    void configureMainAudioUnits(const std::vector<OutputAudioUnitTarget>& targets,
                                 const std::optional<std::string>& primaryID, double sampleRate,
                                 std::int64_t outputChannels, bool prepare) override;
    void configureMainBassManagement(const std::vector<OutputBassManagementTarget>& targets, double sampleRate,
                                     std::int64_t outputChannels, bool prepare) override;
    void configureOutputHeadphoneEQ(const std::vector<OutputHeadphoneEQTarget>& targets, double sampleRate,
                                    std::int64_t outputChannels, bool prepare) override;
    void configureCueAudioUnits(const std::vector<OutputAudioUnitTarget>& targets, double sampleRate,
                                std::int64_t outputChannels, bool prepare) override;
    void configureCueBassManagement(const std::vector<OutputBassManagementTarget>& targets, double sampleRate,
                                    std::int64_t outputChannels, bool prepare) override;
    void configureOutputLatency(const std::vector<OutputLatencyTarget>& targets, double sampleRate,
                                std::int64_t outputChannels, bool prepare) override;
    void holdForProgrammePublication(const std::optional<std::vector<SourceAudioUnitTarget>>& sourceTargets,
                                     const std::vector<OutputLatencyTarget>& outputTargets,
                                     const std::vector<OutputAudioUnitTarget>& outputEffects,
                                     const std::vector<std::int64_t>& route,
                                     const std::vector<MonitorController::MixSlot>& mixSlots) override;
    void setBassManagement(const BMConfig& config) override;
    void setOutputCalibration(const CalConfig& config) override;
    void setSatelliteRoutes(const std::map<std::uint32_t, std::vector<std::int64_t>>& routes) override;

    // Table setters. clearStereoFoldPairs alone goes to the gain stage instead of the controller.
    void setRoute(const std::vector<std::int64_t>& route) override;
    void setMixSlots(const std::vector<MonitorController::MixSlot>& slots) override;
    void setTalkbackTargetMask(const std::vector<bool>& mask) override;
    void setStereoFoldPairs(const std::vector<GainStage::FoldPair>& pairs) override;
    void clearStereoFoldPairs(std::int64_t from) override;
    void setGainDomains(const std::vector<std::int64_t>& domains) override;

    void setMuted(bool muted) override;
    void setDimmed(bool dimmed) override;
    void setDimDB(float db) override;
    void setOutputMuted(std::int64_t channel, bool muted) override;
    void setOutputSoloed(std::int64_t channel, bool soloed) override;
    void setPhaseInverted(std::int64_t channel, bool inverted) override;
    void setOutputTrim(std::int64_t channel, float linear) override;
    void setCueMuted(std::int64_t domain, bool muted) override;
    void setTalkbackEnabled(bool enabled) override;
    void setTalkbackLevelDB(float db) override;
    void setVolumeDB(float db) override;
    void setInputChannelMutes(const std::vector<bool>& mutes) override;
    void clearAllSolo() override;

    // Loudness setup for both the source and output sides forwards to the controller.
    void setLoudnessChannels(const std::vector<LoudnessMeter::ChannelWeight>& channels, double rate) override;
    void resetLoudness() override;
    void setOutputLoudnessChannels(const std::vector<LoudnessMeter::ChannelWeight>& channels, double rate) override;
    void resetOutputLoudness() override;
    void setOutputLoudnessEnabled(bool enabled) override;

    // start lets the controller's exceptions propagate, and setClockPreferences writes a
    // controller field.
    void start(const MonitorController::StartOptions& options) override;
    void stop() override;
    void setClockPreferences(const DeviceClockPreferences& preferences) override;
    std::vector<std::string> satelliteSkips() const override;
    CaptureEngine::Negotiation lastNegotiation() const override;
    std::optional<std::uint32_t> activeSourceID() const override;
    // Non-const level and snapshot reads, matching the interface.
    std::vector<float> captureLevelsAndReset() override;
    OutputLevels outputLevelsAndReset() override;
    LoudnessSnapshot sourceLoudnessSnapshot() override;
    LoudnessSnapshot outputLoudnessSnapshot() override;
    std::optional<std::string> pluginErrorMessage() const override;
    void servicePluginLatencyChanges() override;
    void serviceSourceOutputFaults() override;
    void setSpeakerCheck(const SpeakerCheckGenerator::Config& config) override;
    bool isRoomCheckDraining() const override;
    bool setSpatial(bool enabled, std::int64_t lSlot, std::int64_t rSlot, double sampleRate,
                    std::uint32_t inputLayoutTag, const std::vector<std::int64_t>& bedChannels,
                    const SpatialOptions& options) override;
    bool setSpatialSlots(std::int64_t lSlot, std::int64_t rSlot) override;
    bool sourceInsertsAuthoritative() const override;
    SpatialStatus spatialStatus() const override;
    bool setRoom(bool enabled, std::int64_t lSlot, std::int64_t rSlot, double sampleRate,
                 const std::vector<RoomSpeaker>& speakers, const std::string& hrtfPath,
                 const RoomParams& params) override;
    bool setRoomSlots(std::int64_t lSlot, std::int64_t rSlot) override;
    // Goes directly to the room renderer rather than through the controller.
    bool setRoomParams(const RoomParams& params) override;
    HeadphoneEQReject setHeadphoneEQ(const HeadphoneEQConfig& config) override;
    std::optional<HeadphoneEQStatus> outputHeadphoneStatus(const std::string& id) const override;

private:
    // Shared, so the controller stays alive while any other holder keeps it. It is set in the
    // constructor, and no method here reassigns it.
    std::shared_ptr<MonitorController> controller_;
};

}  // namespace zevro
