#include "ZevroMonitorApp/Bridge/MonitorControllerEngine.h"

#include "ZevroCore/DSP/MixingPrecision.h"

namespace zevro {

MonitorControllerEngine::MonitorControllerEngine(std::shared_ptr<MonitorController> controller)
    : controller_(std::move(controller)) {}

bool MonitorControllerEngine::isRunning() const { return controller_->isRunning(); }
MonitorControllerStats MonitorControllerEngine::stats() const { return controller_->stats(); }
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
bool MonitorControllerEngine::hasTalkbackEngine() const { return controller_->talkbackEngine() != nullptr; }

void MonitorControllerEngine::setMixingPrecision(bool doublePrecision) {
    controller_->mixingPrecision().setEnabled(doublePrecision);
}
void MonitorControllerEngine::setCaptureLoudnessEnabled(bool enabled) {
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
    controller_->holdForProgrammePublication(sourceTargets, outputTargets, outputEffects, route, mixSlots);
}
void MonitorControllerEngine::setBassManagement(const BMConfig& config) { controller_->setBassManagement(config); }
void MonitorControllerEngine::setOutputCalibration(const CalConfig& config) {
    controller_->setOutputCalibration(config);
}
void MonitorControllerEngine::setSatelliteRoutes(const std::map<std::uint32_t, std::vector<std::int64_t>>& routes) {
    controller_->setSatelliteRoutes(routes);
}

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
void MonitorControllerEngine::clearStereoFoldPairs(std::int64_t from) { controller_->gain().clearStereoFoldPairs(from); }
void MonitorControllerEngine::setGainDomains(const std::vector<std::int64_t>& domains) {
    controller_->setGainDomains(domains);
}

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

}  // namespace zevro
