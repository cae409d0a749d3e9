/*
 * Implements the controller's everyday controls, meters and statistics. Gain-law setters forward
 * to the gain stage, and volume, mute and dim are also copied into state_ under lock_ for `stats`.
 * Routing, mix and talkback tables are padded to fixed sizes, copied into state_ under lock_ so
 * snapshots can read them back, and then published on their buses. Meters, loudness and `stats`
 * read the accumulator, the ring, the gain stage and the render engine directly.
 */
#include <algorithm>
#include <cmath>
#include <mutex>

#include "ZevroCore/Controller/MonitorController.h"

namespace zevro {

// The gain stage changes first and the copy in state_ second, so `stats` running between the two
// steps can still report the previous volume.
void MonitorController::setVolumeDB(float db) {
    gain_->setVolumeDB(db);
    std::lock_guard guard(lock_);
    state_.volumeDB = db;
}

void MonitorController::setMuted(bool muted) {
    gain_->setMuted(muted);
    std::lock_guard guard(lock_);
    state_.muted = muted;
}

void MonitorController::setDimmed(bool dimmed) {
    gain_->setDimmed(dimmed);
    std::lock_guard guard(lock_);
    state_.dimmed = dimmed;
}

// These controls keep no copy in state_, so their current values can only be read back from the
// gain stage's own snapshots.
void MonitorController::setDimDB(float db) { gain_->setDimDB(db); }
void MonitorController::setOutputTrim(std::int64_t channel, float linear) { gain_->setChannelGain(channel, linear); }
void MonitorController::setOutputMuted(std::int64_t channel, bool muted) { gain_->setOutputMuted(channel, muted); }
void MonitorController::setOutputSoloed(std::int64_t channel, bool soloed) { gain_->setOutputSoloed(channel, soloed); }
void MonitorController::clearAllSolo() { gain_->clearAllSolo(); }
void MonitorController::setPhaseInverted(std::int64_t channel, bool inverted) {
    gain_->setPhaseInverted(channel, inverted);
}
void MonitorController::setGainDomains(const std::vector<std::int64_t>& domains) { gain_->setGainDomains(domains); }
std::array<std::int64_t, 64> MonitorController::gainDomainsSnapshot() { return gain_->gainDomainsSnapshot(); }
void MonitorController::setCueMuted(std::int64_t domain, bool muted) { gain_->setCueMuted(domain, muted); }
bool MonitorController::cueMutedSnapshot(std::int64_t domain) { return gain_->cueMutedSnapshot(domain); }
void MonitorController::setCueVolumeDB(std::int64_t domain, float db) { gain_->setCueVolumeDB(domain, db); }
void MonitorController::setStereoFoldPairs(const std::vector<GainStage::FoldPair>& pairs) {
    gain_->setStereoFoldPairs(pairs);
}
void MonitorController::setTalkbackEnabled(bool enabled) { gain_->setTalkbackEnabled(enabled); }
void MonitorController::setTalkbackLevelDB(float db) { gain_->setTalkbackLevelDB(db); }

void MonitorController::setRoute(const std::vector<std::int64_t>& route) {
    const auto length = static_cast<std::int64_t>(route.size());
    // Lengths 0 and 65 or more throw before lock_ is taken, so state_ and the bus keep the
    // previous table.
    if (length < 1 || length > 64) throw MonitorControllerError::routeLengthOutOfRange(length, 64);
    std::vector<std::int64_t> table(64);
    // Short routes are padded with identity entries. For example, {1, 0} becomes {1, 0, 2, 3, …,
    // 63}, so channels past the given length map to themselves.
    for (std::int64_t i = 0; i < 64; ++i) table[static_cast<std::size_t>(i)] = i < length ? route[static_cast<std::size_t>(i)] : i;
    {
        std::lock_guard guard(lock_);
        state_.route = table;
    }
    // The bus is published after lock_ is released; state_ already holds the same 64-entry table.
    routeBus_.publish(table);
}

void MonitorController::setMixSlots(const std::vector<MixSlot>& slots) {
    // The layout is fixed at 32 slots of 64 coefficients (2048 floats). Unused slots keep outCh −1
    // and all-zero coefficients.
    std::vector<std::int64_t> slotOut(32, -1);
    std::vector<float> coefficients(2048, 0.0f);
    const std::size_t count = std::min<std::size_t>(slots.size(), 32);
    for (std::size_t s = 0; s < count; ++s) {
        slotOut[s] = slots[s].outCh;
        // Slot s occupies coefficients s*64 to s*64+63, so slot 2 fills indices 128 to 191.
        // Coefficients past 64 are dropped, and shorter vectors leave the remaining entries at
        // zero. Slots past 32 are ignored.
        std::copy_n(slots[s].coeff.begin(), std::min<std::size_t>(slots[s].coeff.size(), 64), coefficients.begin() + static_cast<std::ptrdiff_t>(s * 64));
    }
    {
        std::lock_guard guard(lock_);
        state_.mixSlotOut = slotOut;
        state_.mixCoeff = coefficients;
    }
    mixBus_.publish(slotOut, coefficients);
}

// Reads back the fixed 32-slot layout that setMixSlots stores. Slots with a negative outCh are
// skipped, so later slots move to lower indices. Every returned slot carries all 64 coefficients,
// including the zero padding.
std::vector<MonitorController::MixSlot> MonitorController::mixSlotsSnapshot() const {
    std::lock_guard guard(lock_);
    std::vector<MixSlot> slots;
    for (std::size_t s = 0; s < 32; ++s) {
        if (state_.mixSlotOut[s] < 0) continue;
        const auto first = state_.mixCoeff.begin() + static_cast<std::ptrdiff_t>(s * 64);
        slots.push_back({state_.mixSlotOut[s], std::vector<float>(first, first + 64)});
    }
    return slots;
}

void MonitorController::setTalkbackTargetMask(const std::vector<bool>& mask) {
    std::array<bool, 64> table{};
    // Entries beyond the caller's mask are false, and entries past 64 are ignored.
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = i < mask.size() && mask[i];
    {
        std::lock_guard guard(lock_);
        state_.talkbackTargetMask = table;
    }
    talkbackMaskBus_.publish(table);
}

std::vector<bool> MonitorController::talkbackTargetMaskSnapshot() const {
    std::lock_guard guard(lock_);
    return std::vector<bool>(state_.talkbackTargetMask.begin(), state_.talkbackTargetMask.end());
}

// Input mutes are held only by the bus; the snapshot reads them back from there.
void MonitorController::setInputChannelMutes(const std::vector<bool>& mutes) { inputMuteBus_.publish(mutes); }
std::vector<bool> MonitorController::inputChannelMutesSnapshot() { return inputMuteBus_.snapshot(); }

OutputLevels MonitorController::outputLevelsAndReset() { return renderEngine_->outputLevelsAndReset(); }

std::vector<float> MonitorController::captureLevelsAndReset() {
    // When stopped this returns an empty vector; when running it always returns 64 peaks, whatever
    // width was negotiated.
    if (!isRunning()) return {};
    std::vector<float> peaks(64);
    accumulator_->channelPeaksAndReset(peaks.data(), 64);
    return peaks;
}

void MonitorController::setLoudnessChannels(const std::vector<LoudnessMeter::ChannelWeight>& channels,
                                            double sampleRate) {
    accumulator_->loudness().setChannels(channels, sampleRate);
}

void MonitorController::resetLoudness() { accumulator_->loudness().reset(); }

void MonitorController::setOutputLoudnessChannels(const std::vector<LoudnessMeter::ChannelWeight>& channels,
                                                  double sampleRate) {
    {
        std::lock_guard guard(lock_);
        // Only the channel list is copied for outputLoudnessChannelsSnapshot. The enabled flag is
        // always read from the meter itself.
        outputLoudnessChannels_ = channels;
    }
    renderEngine_->outputLoudness().setChannels(channels, sampleRate);
}

void MonitorController::resetOutputLoudness() { renderEngine_->outputLoudness().reset(); }
void MonitorController::setOutputLoudnessEnabled(bool enabled) { renderEngine_->outputLoudness().setEnabled(enabled); }
bool MonitorController::isOutputLoudnessEnabled() { return renderEngine_->outputLoudness().enabled(); }

std::vector<LoudnessMeter::ChannelWeight> MonitorController::outputLoudnessChannelsSnapshot() const {
    std::lock_guard guard(lock_);
    return outputLoudnessChannels_;
}

// Capture and ring counters are read without lock_. State fields are copied in one locked block,
// so they agree with each other. Gain and render values are read afterwards. The result is
// therefore not one atomic picture of the whole engine.
MonitorControllerStats MonitorController::stats() const {
    MonitorControllerStats s;
    const auto capture = accumulator_->snapshot();
    s.callbacks = capture.callbacks;
    s.frames = capture.frames;
    s.nonZeroCallbacks = capture.nonZeroCallbacks;
    s.capturePeak = capture.peak;
    s.captureRMS = static_cast<float>(capture.rms);
    const auto ring = ring_->snapshot();
    s.ringWrites = ring.writes;
    s.ringReads = ring.reads;
    s.ringOverruns = ring.overruns;
    s.ringUnderruns = ring.underruns;
    std::vector<std::int64_t> route;
    {
        std::lock_guard guard(lock_);
        s.isRunning = state_.running;
        s.muted = state_.muted;
        s.dimmed = state_.dimmed;
        s.volumeDB = state_.volumeDB;
        s.sourceName = state_.sourceName;
        s.sinkName = state_.sinkName;
        s.negotiatedChannels = state_.outChannels;
        route = state_.route;
        s.talkbackDeviceName = state_.talkbackSourceName;
        s.talkbackAvailable = state_.talkbackAvailable;
    }
    float gain0 = 0.0f;
    // Asking copyGains for a single value yields channel 0's effective gain.
    gain_->copyGains(&gain0, 1);
    s.effectiveGainChannel0 = gain0;
    // The route is cut to the negotiated width clamped to 0–64, so 8 channels show the first 8
    // entries. A route that was never set stays empty.
    const auto shown = static_cast<std::size_t>(std::clamp<std::int64_t>(s.negotiatedChannels, 0, 64));
    s.route.assign(route.begin(), route.begin() + static_cast<std::ptrdiff_t>(std::min(shown, route.size())));
    const auto levels = renderEngine_->outputLevels();
    s.outputPeak = levels.masterPeak;
    s.outputRMS = levels.masterRMS;
    s.outputPeaks = levels.perChannelPeak;
    s.outputRMSs = levels.perChannelRMS;
    // The lower clamp of 1 means a width of 0 still yields one entry in each per-channel flag
    // list.
    const std::int64_t n = std::clamp<std::int64_t>(s.negotiatedChannels, 1, 64);
    s.outputMutes = gain_->outputMutedSnapshot(n);
    s.outputSolos = gain_->outputSoloedSnapshot(n);
    s.phaseInverts = gain_->phaseInvertedSnapshot(n);
    s.monoEnabled = gain_->monoEnabledSnapshot();
    s.soloActive = gain_->soloActive();
    s.talkbackEnabled = gain_->talkbackEnabledSnapshot();
    s.talkbackLevelDB = gain_->talkbackLevelDBSnapshot();
    s.sampleRate = renderEngine_->sampleRate();
    const auto render = renderEngine_->renderStats();
    s.renderFramesWrittenToSink = render.framesWrittenToSink;
    s.renderNonZeroFrames = render.nonZeroFrames;
    s.renderUnderruns = render.underruns;
    return s;
}

}  // namespace zevro
