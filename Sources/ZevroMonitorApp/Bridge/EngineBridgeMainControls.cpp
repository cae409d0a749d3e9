/*
 * Most setters here run on the main thread, clamp their input, persist it (the main section or a
 * preference key), hand the value to the engine and then tell OSC clients or notification
 * observers. Main-section changes are stored through mainState_ and saved before routing or phase
 * is reapplied, so the reapplied state reads the new values. Remote-driven paths consult a
 * process-wide level policy through RemoteLimits before they touch the volume, a reference or the
 * talkback level. Phase is written to mainState_, but it is read back from the engine's
 * per-channel invert flags.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/UI/NotificationCenter.h"
#include "ZevroMonitorApp/Remote/OSCServer.h"
#include "ZevroMonitorApp/Bridge/EngineBridge.h"
#include "ZevroMonitorApp/Model/AppModel.h"

namespace zevro {
namespace {

// One atomic policy shared by every bridge in the process, defaulting to full control;
// remotePolicy and setRemotePolicy read and write it.
std::atomic<RemoteLevelPolicy> processRemotePolicy{RemoteLevelPolicy::fullControl};

}  // namespace

// Seams are told first; the OSC server only when one exists.
void EngineBridge::notifyOscStateChanged() {
    seams_->notifyOscStateChanged();
    if (oscServer_) oscServer_->notifyStateChanged();
}

// The map is taken by value, so its values can be moved into the platform UserInfo; the bridge is
// the sender.
void EngineBridge::post(std::string_view name, std::map<std::string, std::string> userInfo) {
    platform::ui::UserInfo info;
    for (auto& [key, value] : userInfo) info.emplace(key, std::move(value));
    platform::ui::NotificationCenter::defaultCenter().post(std::string(name), this, std::move(info));
}

// Saves the whole main section, so callers change mainState_ first and then call this.
void EngineBridge::saveMainSection() { mainState_.save(*preferences()); }

// Volume and DIM.

void EngineBridge::setVolumeDB(float db) {
    assertMainThread("setVolumeDB");
    // Non-finite input, +inf included, goes to the -96 dB floor; finite input is clamped, e.g. 3.0
    // → 0.0 and -120 → -96.
    const float value = std::isfinite(db) ? std::clamp(db, -96.0f, 0.0f) : -96.0f;
    // The room check stops only on a real change; this must run before requestedVolumeDB_ is
    // overwritten below.
    if (value != requestedVolumeDB_) seams_->stopRoomCheck("volume");
    char text[32];
    // One decimal, e.g. -12.34 gives "volume -12.3".
    std::snprintf(text, sizeof text, "volume %.1f", static_cast<double>(value));
    trace(text);
    requestedVolumeDB_ = value;
    preferences()->set("configuration.volumeDB", platform::DefaultsValue(value));
    engine_->setVolumeDB(value);
    notifyOscStateChanged();
}

void EngineBridge::setDimmed(bool on) {
    assertMainThread("setDimmed");
    // Only turning DIM on stops the room check; turning it off also counts as a manual DIM.
    if (on) seams_->stopRoomCheck("processing");
    {
        // A DIM set by hand is the operator's, not talkback's.
        std::lock_guard guard(stateLock_);
        talkbackControlRuntime_.noteManualDim();
    }
    engine_->setDimmed(on);
    notifyOscStateChanged();
}

void EngineBridge::setDimDB(float db) {
    assertMainThread("setDimDB");
    // Range -60..0 dB; unlike volume, no OSC notification follows.
    mainState_.dimDB = limitDB(db, -60.0f, 0.0f);
    saveMainSection();
    engine_->setDimDB(mainState_.dimDB);
}

// Polarity, flip and fold.

void EngineBridge::setMainPhase(bool left, bool on) {
    (left ? mainState_.phaseL : mainState_.phaseR) = on;
    saveMainSection();
    // Reapplied from a fresh routing snapshot after the save, so the engine receives the updated
    // flags.
    applyPhaseForSelectedMonitor(routingSnapshot());
    post(mainPhaseDidChange);
}

void EngineBridge::setPhaseL(bool on) {
    assertMainThread("setPhaseL");
    setMainPhase(true, on);
}

void EngineBridge::setPhaseR(bool on) {
    assertMainThread("setPhaseR");
    setMainPhase(false, on);
}

void EngineBridge::setMonitorPhaseL(const std::string& id, bool on) {
    assertMainThread("setMonitorPhaseL");
    // Unknown ids and non-main monitors are ignored; every main monitor shares the same
    // main-section phase flags.
    if (const Rovoruv* m = findMonitor(id); m && m->role == MonitorRole::main) setMainPhase(true, on);
}

void EngineBridge::setMonitorPhaseR(const std::string& id, bool on) {
    assertMainThread("setMonitorPhaseR");
    if (const Rovoruv* m = findMonitor(id); m && m->role == MonitorRole::main) setMainPhase(false, on);
}

// Follows label → speaker index in the monitor's layout → channelMap entry → the engine's invert
// flag. Example: label "R" at index 1 with channelMap[1] = 3 returns phaseInverts[3]; any missing
// link returns false.
bool EngineBridge::monitorPhase(const std::string& id, std::string_view label) const {
    const auto& monitors = model_.routingConfig().outputBus.monitors;
    const auto m = std::find_if(monitors.begin(), monitors.end(), [&](const Rovoruv& r) { return r.id == id; });
    if (m == monitors.end() || m->role != MonitorRole::main) return false;
    // No stereo fallback here: an unknown layout has no left or right speaker to report.
    const auto layout = SpeakerLayout::layout(m->layoutName);
    if (!layout) return false;
    const auto speaker = std::find_if(layout->speakers.begin(), layout->speakers.end(),
                                      [&](const Speaker& s) { return s.label == label; });
    if (speaker == layout->speakers.end()) return false;
    const auto index = static_cast<std::size_t>(speaker - layout->speakers.begin());
    if (index >= m->channelMap.size()) return false;
    const std::int64_t channel = m->channelMap[index];
    // Only channels 0..63 are checked.
    if (channel < 0 || channel >= 64) return false;
    const auto inverts = engine_->stats().phaseInverts;
    const auto c = static_cast<std::size_t>(channel);
    return c < inverts.size() && inverts[c];
}

bool EngineBridge::monitorPhaseL(const std::string& id) const { return monitorPhase(id, "L"); }
bool EngineBridge::monitorPhaseR(const std::string& id) const { return monitorPhase(id, "R"); }

void EngineBridge::setPhaseInverted(std::int64_t channel, bool on) {
    // Channels outside 0..63 are dropped silently.
    if (channel >= 0 && channel < 64) engine_->setPhaseInverted(channel, on);
}

void EngineBridge::setFlipLR(bool on) {
    assertMainThread("setFlipLR");
    mainState_.flipLR = on;
    saveMainSection();
    applyRouting(false);
}

void EngineBridge::setFoldMode(std::uint8_t mode) {
    assertMainThread("setFoldMode");
    mainState_.foldMode = mode;
    saveMainSection();
    applyRouting(false);
}

void EngineBridge::setVolumeRef(std::int64_t index, const std::string& name, float db) {
    assertMainThread("setVolumeRef");
    // An out-of-range index changes and saves nothing.
    if (index < 0 || index >= static_cast<std::int64_t>(mainState_.refs.size())) return;
    VolumeRef& ref = mainState_.refs[static_cast<std::size_t>(index)];
    ref.name = name;
    ref.db = limitDB(db, -96.0f, 0.0f);
    saveMainSection();
}

bool EngineBridge::applyTalkbackLevel(float db, RemoteOrigin origin) {
    assertMainThread("applyTalkbackLevel");
    if (!std::isfinite(db)) return false;
    // Clamped to the talkback range first; remoteLowerOnly then narrows the value against the
    // current level.
    float level = std::clamp(db, TalkbackState::kMinimumLevelDB, TalkbackState::kMaximumLevelDB);
    if (origin == RemoteOrigin::remoteLowerOnly) {
        const float current = talkbackState_.levelDB;
        // A non-finite or below-minimum current level pins the result to the minimum.
        level = !std::isfinite(current) || current < TalkbackState::kMinimumLevelDB
                    ? TalkbackState::kMinimumLevelDB
                    : RemoteLimits::level(origin, current, level);
    }
    talkbackState_.levelDB = level;
    talkbackState_.save(*preferences());
    engine_->setTalkbackLevelDB(level);
    notifyOscStateChanged();
    return true;
}

// Remote limits.

EngineBridge::RemoteLevelPolicy EngineBridge::remotePolicy() { return processRemotePolicy.load(); }
void EngineBridge::setRemotePolicy(RemoteLevelPolicy policy) { processRemotePolicy = policy; }

float EngineBridge::remoteVolumeTarget(float requestedDB) const {
    // Measured against the last requested volume, not a value read back from the engine.
    return RemoteLimits::level(remotePolicy(), requestedVolumeDB_, requestedDB);
}

void EngineBridge::recallRefFromRemote(std::int64_t index) {
    assertMainThread("recallRefFromRemote");
    if (index < 0 || index >= static_cast<std::int64_t>(mainState_.refs.size())) return;
    const float db = mainState_.refs[static_cast<std::size_t>(index)].db;
    // Under lowerOnly, a reference above the ceiling for the current volume only posts a message
    // and leaves the volume alone; otherwise setVolumeDB clamps, persists and notifies.
    if (remotePolicy() == RemoteLevelPolicy::lowerOnly && db > RemoteLimits::ceiling(requestedVolumeDB_)) {
        postOscMessage(RemoteLimits::referenceAboveCeilingMessage(index, db));
        return;
    }
    setVolumeDB(db);
}

bool EngineBridge::remoteMayUncut() const {
    const auto& device = model_.routingConfig().outputBus.device;
    // No output device means no name is passed.
    return RemoteLimits::mayUncut(remotePolicy(), device ? std::optional(device->name) : std::nullopt);
}

void EngineBridge::postOscMessage(const std::string& message) {
    // Stored before the callback, so the callback sees oscMessage_ already updated.
    oscMessage_ = message;
    if (onOscMessage) onOscMessage(message);
}

void EngineBridge::setLayout(const SpeakerLayout& layout) {
    assertMainThread("setLayout");
    // The layout only goes to the callback; the bridge keeps no copy.
    if (onLayoutRecalled) onLayoutRecalled(layout);
    notifyOscStateChanged();
}

}  // namespace zevro
