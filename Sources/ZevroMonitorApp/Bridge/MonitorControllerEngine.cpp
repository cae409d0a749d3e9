/*
 * Forwards each EngineControl call to the shared MonitorController, passing arguments through
 * unchanged and returning results exactly as the controller gives them. Most calls go to a
 * controller method of the same name. The rest reach into one of its parts: the render or capture
 * engine, the accumulator's loudness meter, the gain stage, mixing precision, the source rack set,
 * the spatial or room renderer, the headphone EQ, or the output rack. Clock preferences are
 * written to a controller field directly. The class keeps no state beyond the controller pointer
 * and adds no locking or ordering of its own, so those rules are whatever the controller and its
 * parts impose.
 */
#include "ZevroMonitorApp/Bridge/MonitorControllerEngine.h"

#include "ZevroCore/DSP/MixingPrecision.h"
#include "ZevroCore/DSP/RoomRenderer.h"
#include "ZevroCore/Hosting/SourceAudioUnitRacks.h"

namespace zevro {

// Takes shared ownership of the controller. Every method below dereferences controller_ without a
// check, so the pointer must not be null.
MonitorControllerEngine::MonitorControllerEngine(std::shared_ptr<MonitorController> controller)
    : controller_(std::move(controller)) {}

// Figures forward one to one; each answer reflects the controller's state at the moment of the
// call.
bool MonitorControllerEngine::isRunning() const { return controller_->isRunning(); }
MonitorControllerStats MonitorControllerEngine::stats() const { return controller_->stats(); }
// Render figures come from the controller's render engine, and capture figures from its capture
// engine, rather than from the controller itself.
double MonitorControllerEngine::renderSampleRate() const { return controller_->renderEngine().sampleRate(); }
std::int64_t MonitorControllerEngine::renderChannels() const {
    return controller_->renderEngine().negotiatedChannels();
}
double MonitorControllerEngine::captureSampleRate() const { return controller_->captureEngine().sampleRate(); }
std::vector<SatelliteStatus> MonitorControllerEngine::satelliteStatus() const {
    return controller_->satelliteStatus();
}
MonitorController::RoomSnapshot MonitorControllerEngine::roomSnapshot() const { return controller_->roomSnapshot(); }
MonitorController::SpatialSnapshot MonitorControllerEngine::spatialSnapshot() const {
    return controller_->spatialSnapshot();
}
// True exactly when the controller hands back a non-null talkback engine; the engine itself is
// never exposed through the interface.
bool MonitorControllerEngine::hasTalkbackEngine() const { return controller_->talkbackEngine() != nullptr; }

void MonitorControllerEngine::setMixingPrecision(bool doublePrecision) {
    // Double precision is switched on the controller's mixing-precision object, so false calls
    // setEnabled(false).
    controller_->mixingPrecision().setEnabled(doublePrecision);
}
void MonitorControllerEngine::setCaptureLoudnessEnabled(bool enabled) {
    // Affects only the loudness meter held by the capture accumulator. Output loudness is enabled
    // separately, further down.
    controller_->accumulator().loudness().setEnabled(enabled);
}

void MonitorControllerEngine::configureOutputAudioUnits(const AudioUnitRackConfiguration& configuration,
                                                        bool prepare) {
    controller_->configureOutputAudioUnits(configuration, prepare);
}
void MonitorControllerEngine::configureSourceAudioUnits(
    const std::optional<std::vector<SourceAudioUnitTarget>>& targets, double sampleRate, std::int64_t inputChannels,
    std::int64_t outputChannels, bool allowRawSourceConsumers, bool preserveInputFailures) {
    controller_->configureSourceAudioUnits(targets, sampleRate, inputChannels, outputChannels,
                                           allowRawSourceConsumers, preserveInputFailures);
}
void MonitorControllerEngine::configureMainAudioUnits(const std::vector<OutputAudioUnitTarget>& targets,
                                                      const std::optional<std::string>& primaryID, double sampleRate,
                                                      std::int64_t outputChannels, bool prepare) {
    controller_->configureMainAudioUnits(targets, primaryID, sampleRate, outputChannels, prepare);
}
void MonitorControllerEngine::configureMainBassManagement(const std::vector<OutputBassManagementTarget>& targets,
                                                          double sampleRate, std::int64_t outputChannels,
                                                          bool prepare) {
    controller_->configureMainBassManagement(targets, sampleRate, outputChannels, prepare);
}
void MonitorControllerEngine::configureOutputHeadphoneEQ(const std::vector<OutputHeadphoneEQTarget>& targets,
                                                         double sampleRate, std::int64_t outputChannels,
                                                         bool prepare) {
    controller_->configureOutputHeadphoneEQ(targets, sampleRate, outputChannels, prepare);
}
void MonitorControllerEngine::configureCueAudioUnits(const std::vector<OutputAudioUnitTarget>& targets,
                                                     double sampleRate, std::int64_t outputChannels, bool prepare) {
    controller_->configureCueAudioUnits(targets, sampleRate, outputChannels, prepare);
}
void MonitorControllerEngine::configureCueBassManagement(const std::vector<OutputBassManagementTarget>& targets,
                                                         double sampleRate, std::int64_t outputChannels,
                                                         bool prepare) {
    controller_->configureCueBassManagement(targets, sampleRate, outputChannels, prepare);
}
void MonitorControllerEngine::configureOutputLatency(const std::vector<OutputLatencyTarget>& targets,
                                                     double sampleRate, std::int64_t outputChannels, bool prepare) {
    controller_->configureOutputLatency(targets, sampleRate, outputChannels, prepare);
}
void MonitorControllerEngine::holdForProgrammePublication(
    const std::optional<std::vector<SourceAudioUnitTarget>>& sourceTargets,
    const std::vector<OutputLatencyTarget>& outputTargets, const std::vector<OutputAudioUnitTarget>& outputEffects,
    const std::vector<std::int64_t>& route, const std::vector<MonitorController::MixSlot>& mixSlots) {
    // All five tables reach the controller together in one call, rather than through separate
    // setRoute, setMixSlots and configure calls.
    controller_->holdForProgrammePublication(sourceTargets, outputTargets, outputEffects, route, mixSlots);
}
void MonitorControllerEngine::setBassManagement(const BMConfig& config) { controller_->setBassManagement(config); }
void MonitorControllerEngine::setOutputCalibration(const CalConfig& config) {
    controller_->setOutputCalibration(config);
}
void MonitorControllerEngine::setSatelliteRoutes(const std::map<std::uint32_t, std::vector<std::int64_t>>& routes) {
    controller_->setSatelliteRoutes(routes);
}

// Routing tables are passed by const reference and forwarded without validation; the controller
// decides what a short or empty table means.
void MonitorControllerEngine::setRoute(const std::vector<std::int64_t>& route) { controller_->setRoute(route); }
void MonitorControllerEngine::setMixSlots(const std::vector<MonitorController::MixSlot>& slots) {
    controller_->setMixSlots(slots);
}
void MonitorControllerEngine::setTalkbackTargetMask(const std::vector<bool>& mask) {
    controller_->setTalkbackTargetMask(mask);
}
void MonitorControllerEngine::setStereoFoldPairs(const std::vector<GainStage::FoldPair>& pairs) {
    controller_->setStereoFoldPairs(pairs);
}
// Unlike setStereoFoldPairs, which goes through the controller, clearing goes straight to the
// controller's gain stage with from unchanged.
void MonitorControllerEngine::clearStereoFoldPairs(std::int64_t from) { controller_->gain().clearStereoFoldPairs(from); }
void MonitorControllerEngine::setGainDomains(const std::vector<std::int64_t>& domains) {
    controller_->setGainDomains(domains);
}

// Gain-law setters forward one to one. Channel and domain indices reach the controller unchecked,
// so range handling is entirely the controller's.
void MonitorControllerEngine::setMuted(bool muted) { controller_->setMuted(muted); }
void MonitorControllerEngine::setDimmed(bool dimmed) { controller_->setDimmed(dimmed); }
void MonitorControllerEngine::setDimDB(float db) { controller_->setDimDB(db); }
void MonitorControllerEngine::setVolumeDB(float db) { controller_->setVolumeDB(db); }
void MonitorControllerEngine::setInputChannelMutes(const std::vector<bool>& mutes) {
    controller_->setInputChannelMutes(mutes);
}
void MonitorControllerEngine::clearAllSolo() { controller_->clearAllSolo(); }
void MonitorControllerEngine::setOutputMuted(std::int64_t channel, bool muted) {
    controller_->setOutputMuted(channel, muted);
}
void MonitorControllerEngine::setOutputSoloed(std::int64_t channel, bool soloed) {
    controller_->setOutputSoloed(channel, soloed);
}
void MonitorControllerEngine::setPhaseInverted(std::int64_t channel, bool inverted) {
    controller_->setPhaseInverted(channel, inverted);
}
void MonitorControllerEngine::setOutputTrim(std::int64_t channel, float linear) {
    controller_->setOutputTrim(channel, linear);
}
void MonitorControllerEngine::setCueMuted(std::int64_t domain, bool muted) { controller_->setCueMuted(domain, muted); }
void MonitorControllerEngine::setTalkbackEnabled(bool enabled) { controller_->setTalkbackEnabled(enabled); }
void MonitorControllerEngine::setTalkbackLevelDB(float db) { controller_->setTalkbackLevelDB(db); }

void MonitorControllerEngine::setLoudnessChannels(const std::vector<LoudnessMeter::ChannelWeight>& channels,
                                                  double rate) {
    controller_->setLoudnessChannels(channels, rate);
}
void MonitorControllerEngine::resetLoudness() { controller_->resetLoudness(); }
void MonitorControllerEngine::setOutputLoudnessChannels(const std::vector<LoudnessMeter::ChannelWeight>& channels,
                                                        double rate) {
    controller_->setOutputLoudnessChannels(channels, rate);
}
void MonitorControllerEngine::resetOutputLoudness() { controller_->resetOutputLoudness(); }
void MonitorControllerEngine::setOutputLoudnessEnabled(bool enabled) { controller_->setOutputLoudnessEnabled(enabled); }

void MonitorControllerEngine::start(const MonitorController::StartOptions& options) { controller_->start(options); }
void MonitorControllerEngine::stop() { controller_->stop(); }
void MonitorControllerEngine::setClockPreferences(const DeviceClockPreferences& preferences) {
    // A plain assignment to a public controller field. The call triggers nothing else, so the
    // preferences matter only where the controller's own code reads that field.
    controller_->clockPreferences = preferences;
}
std::vector<std::string> MonitorControllerEngine::satelliteSkips() const { return controller_->satelliteSkips(); }
CaptureEngine::Negotiation MonitorControllerEngine::lastNegotiation() const {
    // Returns the capture engine's record of its last negotiation, not a figure held by the
    // controller.
    return controller_->captureEngine().lastNegotiation();
}
std::optional<std::uint32_t> MonitorControllerEngine::activeSourceID() const { return controller_->activeSourceID(); }
// The controller method of the same name supplies the levels; this wrapper is non-const to match
// it.
std::vector<float> MonitorControllerEngine::captureLevelsAndReset() { return controller_->captureLevelsAndReset(); }
OutputLevels MonitorControllerEngine::outputLevelsAndReset() { return controller_->outputLevelsAndReset(); }
LoudnessSnapshot MonitorControllerEngine::sourceLoudnessSnapshot() {
    // Source loudness comes from the capture accumulator's meter, the same meter that
    // setCaptureLoudnessEnabled switches.
    return controller_->accumulator().loudness().snapshot();
}
LoudnessSnapshot MonitorControllerEngine::outputLoudnessSnapshot() {
    // Output loudness is read from the render engine's own meter.
    return controller_->renderEngine().outputLoudness().snapshot();
}
std::optional<std::string> MonitorControllerEngine::pluginErrorMessage() const {
    // A null rack yields std::nullopt. Otherwise the rack's own optional message is returned as
    // is, so an empty result can also mean a rack that holds no error.
    const auto rack = controller_->audioUnitRack();
    return rack ? rack->errorMessage() : std::nullopt;
}
void MonitorControllerEngine::servicePluginLatencyChanges() { controller_->servicePluginLatencyChanges(); }
void MonitorControllerEngine::serviceSourceOutputFaults() { controller_->serviceSourceOutputFaults(); }
void MonitorControllerEngine::setSpeakerCheck(const SpeakerCheckGenerator::Config& config) {
    controller_->setSpeakerCheck(config);
}
// Room-check draining is render-engine state and is read from there.
bool MonitorControllerEngine::isRoomCheckDraining() const { return controller_->renderEngine().isRoomCheckDraining(); }
bool MonitorControllerEngine::setSpatial(bool enabled, std::int64_t lSlot, std::int64_t rSlot, double sampleRate,
                                         std::uint32_t inputLayoutTag, const std::vector<std::int64_t>& bedChannels,
                                         const SpatialOptions& options) {
    return controller_->setSpatial(enabled, lSlot, rSlot, sampleRate, inputLayoutTag, bedChannels, options);
}
bool MonitorControllerEngine::setSpatialSlots(std::int64_t lSlot, std::int64_t rSlot) {
    return controller_->setSpatialSlots(lSlot, rSlot);
}
bool MonitorControllerEngine::sourceInsertsAuthoritative() const {
    // Reports the source rack set's own authority flag; the controller adds nothing to it.
    return controller_->sourceAudioUnitRacks().isAuthoritative();
}
// Status comes straight from the spatial renderer, whereas setSpatial and setSpatialSlots go
// through the controller.
SpatialStatus MonitorControllerEngine::spatialStatus() const { return controller_->spatialRenderer().spatialStatus(); }
bool MonitorControllerEngine::setRoom(bool enabled, std::int64_t lSlot, std::int64_t rSlot, double sampleRate,
                                      const std::vector<RoomSpeaker>& speakers, const std::string& hrtfPath,
                                      const RoomParams& params) {
    return controller_->setRoom(enabled, lSlot, rSlot, sampleRate, speakers, hrtfPath, params);
}
bool MonitorControllerEngine::setRoomSlots(std::int64_t lSlot, std::int64_t rSlot) {
    return controller_->setRoomSlots(lSlot, rSlot);
}
bool MonitorControllerEngine::setRoomParams(const RoomParams& params) {
    // Unlike setRoom and setRoomSlots, the parameters go straight to the room renderer, and its
    // bool is returned unchanged.
    return controller_->roomRenderer().setParams(params);
}
HeadphoneEQReject MonitorControllerEngine::setHeadphoneEQ(const HeadphoneEQConfig& config) {
    return controller_->setHeadphoneEQ(config);
}
std::optional<HeadphoneEQStatus> MonitorControllerEngine::outputHeadphoneStatus(const std::string& id) const {
    // Per-output status is asked of the controller's headphone EQ part by id, whereas
    // setHeadphoneEQ goes through the controller itself.
    return controller_->outputHeadphoneEQ().status(id);
}

}  // namespace zevro
