// The speaker check: a test signal on one output channel at a time, picked
// by the user or cycled through the selected output's speakers.

#include <algorithm>
#include <any>
#include <cmath>

#include "ZevroMonitorApp/Bridge/EngineBridge.h"
#include "ZevroMonitorApp/Model/AppModel.h"

namespace zevro {

namespace {

// Test tone frequency, sent with every speaker check configuration.
constexpr float speakerCheckToneHz = 1000.0f;

// Marks a channel as playing and clears engineOff, since sound is going out. isAutoCycling is left
// for the caller to set.
void showPlaying(EngineBridge::SpeakerCheckState& s, std::int64_t channel, std::optional<std::string> label) {
    s.isRunning = true;
    s.currentChannel = channel;
    s.currentLabel = std::move(label);
    s.engineOff = false;
}

/// Nothing plays; `engineOff` says whether that is for want of a running engine.
void showIdle(EngineBridge::SpeakerCheckState& s, bool engineOff) {
    s.isRunning = false;
    s.currentChannel.reset();
    s.currentLabel.reset();
    s.engineOff = engineOff;
}

// Uses the selected output's layout, or "7.1.4" when there is no output or its layout name is
// unknown. The final dereference relies on "7.1.4" always resolving.
SpeakerLayout checkLayout(const std::optional<Rovoruv>& monitor) {
    if (const auto layout = SpeakerLayout::layout(monitor ? monitor->layoutName : "7.1.4")) return *layout;
    return *SpeakerLayout::layout("7.1.4");
}

/// Each speaker's output channel: the output's map entry, else the
/// speaker's own position in the layout.
std::vector<std::int64_t> speakerChannels(const std::optional<Rovoruv>& monitor, const SpeakerLayout& layout) {
    std::vector<std::int64_t> channels;
    channels.reserve(layout.speakers.size());
    for (std::size_t i = 0; i < layout.speakers.size(); ++i) {
        if (monitor && i < monitor->channelMap.size()) {
            channels.push_back(monitor->channelMap[i]);
        } else {
            // Without a map entry, the label is looked up in this same layout, which yields the
            // first speaker with that label, normally i itself. With no output and 7.1.4's twelve
            // speakers, this gives channels 0 through 11. Negative map entries are kept here and
            // filtered by the callers.
            channels.push_back(EngineBridge::channelIndex(layout.speakers[i].label, layout)
                                   .value_or(static_cast<std::int64_t>(i)));
        }
    }
    return channels;
}

}  // namespace

// Follows the layout order and skips speakers whose channel is negative, so its positions can
// differ from layout positions.
std::vector<EngineBridge::SpeakerCheckEntry> EngineBridge::speakerCheckChannelSequence() const {
    const auto monitor = model_.selectedMonitor();
    const SpeakerLayout layout = checkLayout(monitor);
    const auto channels = speakerChannels(monitor, layout);
    std::vector<SpeakerCheckEntry> sequence;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        if (channels[i] >= 0) sequence.push_back({channels[i], layout.speakers[i].label});
    }
    return sequence;
}

// Label of the first speaker mapped to channel, or nullopt. The lookup also sees negative map
// entries, unlike the sequence.
std::optional<std::string> EngineBridge::labelForChannel(std::int64_t channel) const {
    const auto monitor = model_.selectedMonitor();
    const SpeakerLayout layout = checkLayout(monitor);
    const auto channels = speakerChannels(monitor, layout);
    const auto it = std::find(channels.begin(), channels.end(), channel);
    if (it == channels.end()) return std::nullopt;
    return layout.speakers[static_cast<std::size_t>(it - channels.begin())].label;
}

// When speakerCheckEngineGateOverride is set, it replaces the engine's running state.
bool EngineBridge::speakerCheckEngineOn() const {
    return speakerCheckEngineGateOverride.value_or(engine_->stats().isRunning);
}

// True while a room check blocks the speaker check or the engine is still draining one; both start
// methods then do nothing.
bool EngineBridge::roomCheckGate() const {
    return seams_->roomCheckBlocksSpeakerCheck() || engine_->isRoomCheckDraining();
}

// Remembers the exact configuration sent. Stopping still passes a channel, which is the current
// one or 0.
void EngineBridge::pushSpeakerCheck(bool active, std::int64_t channel) {
    lastSpeakerCheckConfig_ = {active, channel, speakerCheck_.kind, speakerCheck_.levelDB, speakerCheckToneHz};
    engine_->setSpeakerCheck(lastSpeakerCheckConfig_);
}

// The notification carries a copy of speakerCheck_ under "state"; speakerCheckState reads it back.
void EngineBridge::notifySpeakerCheckChanged() {
    platform::ui::NotificationCenter::defaultCenter().post(std::string(speakerCheckStateChanged),
                                                           std::any(static_cast<const EngineBridge*>(this)),
                                                           {{"state", std::any(speakerCheck_)}});
}

// Returns nullopt when the key is missing or holds some other type.
std::optional<EngineBridge::SpeakerCheckState> EngineBridge::speakerCheckState(
    const platform::ui::Notification& notification) {
    const auto it = notification.userInfo.find("state");
    if (it == notification.userInfo.end()) return std::nullopt;
    if (const auto* state = std::any_cast<SpeakerCheckState>(&it->second)) return *state;
    return std::nullopt;
}

// A manual check of one channel: it stops auto-cycling and its timer. The channel is not checked
// against the sequence, so the label can be nullopt. With the engine off nothing is sent and the
// state shows idle with engineOff set.
void EngineBridge::startSpeakerCheck(std::int64_t channel) {
    if (roomCheckGate()) return;
    speakerCheckTimer_.reset();
    SpeakerCheckState& s = speakerCheck_;
    s.isAutoCycling = false;
    if (speakerCheckEngineOn()) {
        speakerCheckIndex_ = 0;
        pushSpeakerCheck(true, channel);
        showPlaying(s, channel, labelForChannel(channel));
    } else {
        showIdle(s, true);
    }
    notifySpeakerCheckChanged();
}

// Always sends "off", even when nothing is playing. engineOff is then set from the engine's
// current state.
void EngineBridge::stopSpeakerCheck() {
    speakerCheckTimer_.reset();
    pushSpeakerCheck(false, speakerCheck_.currentChannel.value_or(0));
    SpeakerCheckState& s = speakerCheck_;
    s.isAutoCycling = false;
    showIdle(s, !speakerCheckEngineOn());
    notifySpeakerCheckChanged();
}

// Does nothing, not even notify, when the sequence is empty. It plays the first entry and then
// starts the repeating timer; with the engine off, no timer is started.
void EngineBridge::startAutoCycle() {
    if (roomCheckGate()) return;
    const auto sequence = speakerCheckChannelSequence();
    if (sequence.empty()) return;
    SpeakerCheckState& s = speakerCheck_;
    s.isAutoCycling = true;
    if (speakerCheckEngineOn()) {
        speakerCheckIndex_ = 0;
        pushSpeakerCheck(true, sequence.front().channel);
        showPlaying(s, sequence.front().channel, sequence.front().label);
        notifySpeakerCheckChanged();
        scheduleAutoCycleTimer();
    } else {
        showIdle(s, true);
        notifySpeakerCheckChanged();
    }
}

// The timer is always dropped, but "off" is only sent while auto-cycling. engineOff is left as it
// was, unlike showIdle.
void EngineBridge::stopAutoCycle() {
    speakerCheckTimer_.reset();
    if (!speakerCheck_.isAutoCycling) return;
    pushSpeakerCheck(false, speakerCheck_.currentChannel.value_or(0));
    SpeakerCheckState& s = speakerCheck_;
    s.isRunning = false;
    s.isAutoCycling = false;
    s.currentChannel.reset();
    s.currentLabel.reset();
    notifySpeakerCheckChanged();
}

// Replacing speakerCheckTimer_ drops any previous timer. The repeating timer holds only a weak
// pointer, so it does not keep the bridge alive and does nothing once the bridge is gone.
void EngineBridge::scheduleAutoCycleTimer() {
    speakerCheckTimer_.reset();
    std::weak_ptr<EngineBridge> weak = weak_from_this();
    speakerCheckTimer_ = std::make_unique<platform::Timer>(speakerCheck_.stepSeconds, true, [weak] {
        if (auto bridge = weak.lock()) bridge->advanceSpeakerCheckStep();
    });
}

// The sequence is read again on every step, so a layout or map change takes effect at the next
// step. The index wraps: with 12 entries, index 11 goes to 0. If the sequence shrank to 8 entries,
// index 11 goes to 12 % 8 = 4.
void EngineBridge::advanceSpeakerCheckStep() {
    if (!speakerCheck_.isAutoCycling || !speakerCheckEngineOn()) return;
    const auto sequence = speakerCheckChannelSequence();
    if (sequence.empty()) return;
    speakerCheckIndex_ = (speakerCheckIndex_ + 1) % static_cast<std::int64_t>(sequence.size());
    const SpeakerCheckEntry& entry = sequence[static_cast<std::size_t>(speakerCheckIndex_)];
    pushSpeakerCheck(true, entry.channel);
    speakerCheck_.currentChannel = entry.channel;
    speakerCheck_.currentLabel = entry.label;
    speakerCheck_.engineOff = false;
    notifySpeakerCheckChanged();
}

// The current channel is sent again with the new kind, so a playing tone changes at once.
void EngineBridge::setSpeakerCheckKind(SpeakerCheckGenerator::Kind kind) {
    if (speakerCheck_.kind == kind) return;
    speakerCheck_.kind = kind;
    if (speakerCheck_.isRunning && speakerCheck_.currentChannel) pushSpeakerCheck(true, *speakerCheck_.currentChannel);
    notifySpeakerCheckChanged();
}

void EngineBridge::setSpeakerCheckLevelDB(float db) {
    if (std::isnan(db)) return;
    // NaN is ignored; other values are clamped to -40 through -6 dB, so -3 becomes -6 and -50
    // becomes -40.
    speakerCheck_.levelDB = std::clamp(db, -40.0f, -6.0f);
    if (speakerCheck_.isRunning && speakerCheck_.currentChannel) pushSpeakerCheck(true, *speakerCheck_.currentChannel);
    notifySpeakerCheckChanged();
}

void EngineBridge::setSpeakerCheckStepSeconds(double seconds) {
    if (std::isnan(seconds)) return;
    // Snaps to 0.5, 1 or 2 seconds. For example, 1.4 becomes 1.0, 0.75 is a tie that stays at 0.5,
    // and 5 becomes 2.0.
    double best = 0.5;
    for (const double step : {1.0, 2.0}) {
        // An exact tie keeps the shorter step.
        if (std::fabs(seconds - step) < std::fabs(seconds - best)) best = step;
    }
    speakerCheck_.stepSeconds = best;
    // Restarts a running timer so the new step applies right away.
    if (speakerCheck_.isAutoCycling && speakerCheckTimer_) scheduleAutoCycleTimer();
    notifySpeakerCheckChanged();
}

// Any room check session is ended first, even when no speaker check is playing.
void EngineBridge::handleEngineStoppedForSpeakerCheck() {
    if (seams_->hasRoomCheckSession()) seams_->stopRoomCheck("engine");
    if (!speakerCheck_.isRunning) return;
    speakerCheckTimer_.reset();
    pushSpeakerCheck(false, speakerCheck_.currentChannel.value_or(0));
    SpeakerCheckState& s = speakerCheck_;
    s.isAutoCycling = false;
    showIdle(s, true);
    notifySpeakerCheckChanged();
}

// Only clears an idle state that was caused by the stopped engine; playback does not resume.
void EngineBridge::handleEngineStartedForSpeakerCheck() {
    if (!speakerCheck_.engineOff) return;
    SpeakerCheckState& s = speakerCheck_;
    s.isAutoCycling = false;
    showIdle(s, false);
    notifySpeakerCheckChanged();
}

// A running check is stopped through stopSpeakerCheck, which also sends "off" to the engine.
void EngineBridge::handleOutputDeviceChangedForSpeakerCheck() {
    if (seams_->hasRoomCheckSession()) seams_->stopRoomCheck("device");
    if (speakerCheck_.isRunning) stopSpeakerCheck();
}

}  // namespace zevro
