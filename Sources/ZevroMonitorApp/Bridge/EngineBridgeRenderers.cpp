// The spatial and room renderers at the end of every routing pass, the
// head tracker and its poses. Engine queue, apart from the setters.

#include <algorithm>
#include <sstream>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Foundation/EnumTable.h"
#include "ZevroMonitorApp/Bridge/EngineBridge.h"
#include "ZevroMonitorApp/Model/AppModel.h"
#include "ZevroMonitorApp/Model/IdentityText.h"
#include "ZevroMonitorApp/Model/RoomHRTF.h"
#include "ZevroMonitorApp/Remote/HeadTrackerReceiver.h"

namespace zevro {

namespace {

// Layout tag that is passed to setSpatial only when spatial is being disabled, along with
// fallbackRate, empty bed channels and default options.
constexpr std::uint32_t stereoLayoutTag = 0x650002;
constexpr double fallbackRate = 48000.0;
// Minimum spacing, in seconds, between the pose hops that setHeadPose queues.
constexpr double poseInterval = 0.01;
// Stored in lastSpatialKey_ and lastRoomKey_ once a renderer is off. Built keys always start with
// "spatial" or "room", so they never equal it, and the disable functions use it to send the off
// call only once.
constexpr std::string_view offKey = "off";

// True only for a main monitor that uses the given renderer and whose named layout exists with
// exactly two speakers. For any other monitor, the apply functions switch that renderer off.
bool rendersThrough(const Rovoruv& m, MonitorRenderer renderer) {
    const auto layout = SpeakerLayout::layout(m.layoutName);
    return m.role == MonitorRole::main && m.renderer == renderer && layout && layout->speakers.size() == 2;
}

std::string number(double value) { return IdentityText::number(value); }

}  // namespace

// Maps the monitor's L and R speakers through its channel map to output channels. Example:
// speakers L and R at indices 0 and 1 with channelMap [4,5] give (4,5), or (5,4) with flipLR.
// Returns nullopt if the layout is unknown, lacks L or R, the map is too short, or either channel
// falls outside 0...63.
std::optional<std::pair<std::int64_t, std::int64_t>> EngineBridge::stereoSlots(const Rovoruv& m, bool flipLR) {
    const auto layout = SpeakerLayout::layout(m.layoutName);
    if (!layout) return std::nullopt;
    const auto l = channelIndex("L", *layout);
    const auto r = channelIndex("R", *layout);
    const auto size = static_cast<std::int64_t>(m.channelMap.size());
    if (!l || !r || *l >= size || *r >= size) return std::nullopt;
    std::int64_t left = m.channelMap[static_cast<std::size_t>(*l)];
    std::int64_t right = m.channelMap[static_cast<std::size_t>(*r)];
    if (flipLR) std::swap(left, right);
    if (left < 0 || left > 63 || right < 0 || right > 63) return std::nullopt;
    return std::pair{left, right};
}

// Zero or a negative value means 8000. Other values are clamped, so 80 becomes 1024 and 70000
// becomes 65535, which keeps the later uint16 cast in range.
std::int64_t EngineBridge::headTrackerPort(std::int64_t preference) {
    if (preference <= 0) return 8000;
    return std::clamp<std::int64_t>(preference, 1024, 65535);
}

// When the engine reports source inserts as authoritative, the renderer takes channels by
// position, so channelMap [8,9,10] becomes [0,1,2]. Otherwise the source's own map is used.
std::vector<std::int64_t> EngineBridge::rendererSourceChannels(const Source& s) const {
    if (!engine_->sourceInsertsAuthoritative()) return s.channelMap;
    std::vector<std::int64_t> channels(s.channelMap.size());
    for (std::size_t i = 0; i < channels.size(); ++i) channels[i] = static_cast<std::int64_t>(i);
    return channels;
}

void EngineBridge::publishRendererMessage(const std::string& message, bool room) {
    {
        // The message is stored under stateLock_ so the getters below can read it from any thread.
        // Room and spatial messages both reach the same onSpatialUnavailable callback.
        std::lock_guard guard(stateLock_);
        (room ? roomUnavailableMessage_ : spatialUnavailableMessage_) = message;
    }
    // The main window's callback belongs to the main thread.
    postToMain([message](EngineBridge& bridge) {
        if (bridge.onSpatialUnavailable) bridge.onSpatialUnavailable(message);
    });
}

void EngineBridge::clearRendererMessage(bool room) {
    std::lock_guard guard(stateLock_);
    (room ? roomUnavailableMessage_ : spatialUnavailableMessage_).reset();
}

std::optional<std::string> EngineBridge::spatialUnavailableMessage() const {
    std::lock_guard guard(stateLock_);
    return spatialUnavailableMessage_;
}

std::optional<std::string> EngineBridge::roomUnavailableMessage() const {
    std::lock_guard guard(stateLock_);
    return roomUnavailableMessage_;
}

std::optional<RoomParams> EngineBridge::lastRoomParams() const {
    std::lock_guard guard(stateLock_);
    return lastRoomParams_;
}

void EngineBridge::applyRenderers(const RoutingSnapshot& snapshot, const Source& s, const Rovoruv& m,
                                  double sampleRate) {
    applySpatialRouting(s, m, snapshot.flipLR, sampleRate);
    applyRoomRouting(s, m, snapshot.flipLR, sampleRate, {snapshot.headTrackerPort, snapshot.headTrackerFormat});
}

void EngineBridge::applySpatialRouting(const Source& s, const Rovoruv& m, bool flipLR, double sampleRate) {
    if (!rendersThrough(m, MonitorRenderer::appleSpatial)) {
        clearRendererMessage(false);
        disableSpatialIfNeeded();
        return;
    }
    // The source layout needs a channel layout tag. Without one, the renderer is switched off and
    // the reason is published.
    const auto tag = SpeakerLayout::audioChannelLayoutTag(s.layoutName);
    if (!tag) {
        publishRendererMessage("spatial unavailable \u00b7 " + s.layoutName + " not supported", false);
        disableSpatialIfNeeded();
        return;
    }
    // Works on a copy, so the bed channels follow the renderer's channel numbering without
    // changing the caller's source.
    Source rendered = s;
    rendered.channelMap = rendererSourceChannels(s);
    const std::vector<std::int64_t> bed = spatialBedChannels(rendered);
    const auto slots = stereoSlots(m, flipLR);
    // A missing stereo pair switches spatial off without publishing any message.
    if (!slots) {
        disableSpatialIfNeeded();
        return;
    }
    const double rate = sampleRate > 0 ? sampleRate : fallbackRate;
    const SpatialOptions options = m.spatial.toSpatialOptions();
    // The key covers everything setSpatial depends on except the output slots. A change that only
    // moves L/R can therefore take the cheaper setSpatialSlots path below.
    std::vector<std::string> parts{std::to_string(*tag)};
    for (const std::int64_t c : bed) parts.push_back(std::to_string(c));
    parts.push_back(number(rate));
    parts.push_back(std::to_string(static_cast<int>(options.preset)));
    parts.push_back(std::to_string(options.reverbRoomType));
    parts.push_back(std::to_string(static_cast<int>(options.outputType)));
    parts.push_back(IdentityText::flag(options.headTracking));
    parts.push_back(std::to_string(static_cast<int>(options.personalized)));
    parts.push_back(IdentityText::number(options.gainDB));
    const std::string key = "spatial" + IdentityText::encode(parts);

    // Same key, so only the slots may need to move. A failed slot move clears the key, so the next
    // pass rebuilds the renderer in full with setSpatial.
    if (key == lastSpatialKey_) {
        if (*slots == lastSpatialSlots_) return;
        if (engine_->setSpatialSlots(slots->first, slots->second)) {
            lastSpatialSlots_ = *slots;
        } else {
            lastSpatialKey_.clear();
        }
        return;
    }
    // Key and slots are recorded before the call and rolled back on failure, which leaves the next
    // pass to retry from scratch.
    lastSpatialKey_ = key;
    lastSpatialSlots_ = *slots;
    if (!engine_->setSpatial(true, slots->first, slots->second, rate, *tag, bed, options)) {
        lastSpatialKey_.clear();
        lastSpatialSlots_ = {-1, -1};
        publishRendererMessage("spatial unavailable \u00b7 " + s.layoutName + " \u2192 2.0 failed", false);
        return;
    }
    // Head tracking is reported unavailable when the engine did not activate it or the first
    // cached entitlement is unset, even though the renderer itself is running.
    if (options.headTracking && (!engine_->spatialStatus().headTrackingActive || !cachedEntitlements[0])) {
        publishRendererMessage("head tracking unavailable", false);
    } else {
        clearRendererMessage(false);
    }
}

void EngineBridge::disableSpatialIfNeeded() {
    // After the first call this returns at once, until another key is stored in lastSpatialKey_.
    if (lastSpatialKey_ == offKey) return;
    lastSpatialKey_ = offKey;
    lastSpatialSlots_ = {-1, -1};
    engine_->setSpatial(false, -1, -1, fallbackRate, stereoLayoutTag, {}, SpatialOptions{});
}

void EngineBridge::applyRoomRouting(const Source& s, const Rovoruv& m, bool flipLR, double sampleRate,
                                    const HeadTrackerSettings& tracker) {
    // Whenever the room renderer is not selected, the head tracker is stopped before the renderer
    // is turned off.
    if (!rendersThrough(m, MonitorRenderer::fentoRoom)) {
        clearRendererMessage(true);
        ensureHeadTracker(false, tracker);
        disableRoomIfNeeded();
        return;
    }
    // The tracker follows the monitor's setting before the checks below, so it can be listening
    // while the room renderer is disabled for a missing pair or HRTF file.
    ensureHeadTracker(m.room.headTrackingOn, tracker);
    const auto layout = SpeakerLayout::layout(s.layoutName);
    // An unknown source layout yields an empty speaker list, and the renderer is still configured
    // with it.
    const std::vector<RoomSpeaker> speakers =
        layout ? roomSpeakers(layout->speakers, rendererSourceChannels(s)) : std::vector<RoomSpeaker>{};
    const auto slots = stereoSlots(m, flipLR);
    if (!slots) {
        disableRoomIfNeeded();
        return;
    }
    const auto path = RoomHRTF::resolve(m.room.hrtfPath);
    if (!path) {
        publishRendererMessage("room unavailable \u00b7 HRTF file missing", true);
        disableRoomIfNeeded();
        return;
    }
    // Parameters come from the latest pose stored by applyPendingPose. They are kept out of the
    // key, so pose and setting changes reach the engine through setRoomParams without a reload.
    const RoomParams params = m.room.toRoomParams(headPose_);
    const double rate = sampleRate > 0 ? sampleRate : fallbackRate;
    // The key holds the source layout, each speaker's direction, channel and LFE flag, the rate
    // and the resolved HRTF path. A change to any of these reloads the renderer.
    std::vector<std::string> parts{s.layoutName};
    for (const RoomSpeaker& speaker : speakers) {
        parts.push_back(IdentityText::number(speaker.azimuthDeg));
        parts.push_back(IdentityText::number(speaker.elevationDeg));
        parts.push_back(std::to_string(speaker.sourceChannel));
        parts.push_back(IdentityText::flag(speaker.isLFE));
    }
    parts.push_back(number(rate));
    parts.push_back(*path);
    const std::string key = "room" + IdentityText::encode(parts);

    // Same renderer: slots move as in the spatial path. Parameters are then pushed only when a
    // previous set exists and differs from the new one; with no previous set, nothing is sent.
    if (key == lastRoomKey_) {
        if (*slots != lastRoomSlots_) {
            if (engine_->setRoomSlots(slots->first, slots->second)) {
                lastRoomSlots_ = *slots;
            } else {
                lastRoomKey_.clear();
            }
        }
        const auto previous = lastRoomParams();
        if (previous && *previous != params && engine_->setRoomParams(params)) {
            std::lock_guard guard(stateLock_);
            lastRoomParams_ = params;
        }
        return;
    }
    // lastRoomParams_ is set before setRoom and reset if it fails, so after a failed load
    // lastRoomParams() returns nullopt.
    lastRoomKey_ = key;
    lastRoomSlots_ = *slots;
    {
        std::lock_guard guard(stateLock_);
        lastRoomParams_ = params;
    }
    if (engine_->setRoom(true, slots->first, slots->second, rate, speakers, *path, params)) {
        clearRendererMessage(true);
        return;
    }
    // On failure the key is cleared rather than set to offKey. applyPendingPose then stops pushing
    // parameters, and the next pass retries the full load.
    lastRoomKey_.clear();
    lastRoomSlots_ = {-1, -1};
    {
        std::lock_guard guard(stateLock_);
        lastRoomParams_.reset();
    }
    publishRendererMessage("room unavailable \u00b7 " + RoomHRTF::label(m.room.hrtfPath) + " failed to load", true);
}

void EngineBridge::disableRoomIfNeeded() {
    if (lastRoomKey_ == offKey) return;
    lastRoomKey_ = offKey;
    lastRoomSlots_ = {-1, -1};
    {
        std::lock_guard guard(stateLock_);
        lastRoomParams_.reset();
    }
    engine_->setRoom(false, -1, -1, fallbackRate, {}, "", RoomParams());
}

void EngineBridge::ensureHeadTracker(bool enabled, const HeadTrackerSettings& settings) {
    // The receiver is created lazily with port 8000 and automatic format. The requested port and
    // format are applied below on every call.
    if (!headTracker_) headTracker_ = std::make_unique<HeadTrackerReceiver>(8000, HeadTrackerFormat::automatic);
    HeadTrackerReceiver& receiver = *headTracker_;
    if (receiver.format.load() != settings.format) receiver.format = settings.format;
    if (enabled) {
        const auto port = static_cast<std::uint16_t>(headTrackerPort(settings.port));
        // If the receiver is already listening on the requested port, nothing restarts. A
        // different port falls through and calls start again with the new value.
        if (headTrackerListening_ && receiver.port.load() == port) return;
        // The callback holds only a weak reference, so a pose that arrives after the bridge is
        // gone is dropped.
        std::weak_ptr<EngineBridge> weak = weak_from_this();
        receiver.onPose = [weak](const HeadPose& pose) {
            if (auto bridge = weak.lock()) bridge->setHeadPose(pose.yaw, pose.pitch, pose.roll);
        };
        receiver.port = port;
        // A failed start is logged and recorded in headTrackerError_ for headTrackerStatus.
        // headTrackerListening_ stays false, so the next call tries again.
        try {
            receiver.start();
        } catch (const std::exception& error) {
            headTrackerListening_ = false;
            headTrackerError_ = std::string("head tracker: ") + error.what();
            log(DiagCategory::device, "HEADTRACK failed port=" + std::to_string(port) + " err=" + error.what());
            return;
        }
        headTrackerListening_ = true;
        headTrackerError_.reset();
        log(DiagCategory::device, "HEADTRACK listen port=" + std::to_string(port) + " format=" +
                                      std::string(platform::toString(settings.format)));
        return;
    }
    // Disabling stops the receiver only if it was listening. Error text from an earlier failed
    // start is kept.
    if (!headTrackerListening_) return;
    receiver.stop();
    headTrackerListening_ = false;
    log(DiagCategory::device, "HEADTRACK stop");
}

// Takes each pose from the receiver and coalesces them, so the engine queue holds at most one
// pending hop and hops are spaced poseInterval apart. Example: last hop at 1.000 s and now 1.004 s
// give a delay of 0.006 s and a next hop at 1.010 s. At now 1.020 s the delay is 0 and the hop
// runs at once.
void EngineBridge::setHeadPose(float yaw, float pitch, float roll) {
    const double now = clocks()->monotonicNow();
    double delay = 0;
    {
        std::lock_guard guard(poseLock_);
        pendingPose_ = RoomHeadPose{yaw, pitch, roll};
        if (poseHopQueued_) return;  // the queued hop takes the latest pose
        poseHopQueued_ = true;
        delay = std::max(0.0, lastPoseHop_ + poseInterval - now);
        lastPoseHop_ = now + delay;
    }
    std::weak_ptr<EngineBridge> weak = weak_from_this();
    auto hop = [weak] {
        if (auto bridge = weak.lock()) bridge->applyPendingPose();
    };
    if (delay > 0) {
        engineQueue_->after(delay, std::move(hop));
    } else {
        engineQueue_->async(std::move(hop));
    }
}

void EngineBridge::applyPendingPose() {
    RoomHeadPose pose;
    {
        std::lock_guard guard(poseLock_);
        // The queued flag is cleared under poseLock_ before the pose is taken, so a pose arriving
        // after this point schedules a fresh hop instead of being lost.
        poseHopQueued_ = false;
        if (!pendingPose_) return;
        pose = *pendingPose_;
        pendingPose_.reset();
    }
    // The pose is kept even when nothing is sent, so the next full room pass starts from it.
    headPose_ = pose;
    const auto monitor = engineSelectedMonitor();
    if (!monitor || monitor->renderer != MonitorRenderer::fentoRoom || !monitor->room.headTrackingOn) return;
    // An empty key means the room renderer failed or was never built, and offKey means it is off.
    // In both cases only setRoom can deliver parameters.
    if (lastRoomKey_ == offKey || lastRoomKey_.empty()) return;
    const RoomParams params = monitor->room.toRoomParams(pose);
    if (engine_->setRoomParams(params)) {
        std::lock_guard guard(stateLock_);
        lastRoomParams_ = params;
    }
}

// Main-thread setter. It ignores unknown IDs and unchanged settings; otherwise it saves and runs
// an asynchronous routing pass.
void EngineBridge::setMonitorRoom(const std::string& id, const RoomSettings& room) {
    assertMainThread("setMonitorRoom");
    auto& monitors = model_.routingConfig().outputBus.monitors;
    const auto it = std::find_if(monitors.begin(), monitors.end(), [&](const Rovoruv& m) { return m.id == id; });
    if (it == monitors.end() || it->room == room) return;
    it->room = room;
    scheduleSave();
    applyRouting(false);
}

// Reads the tracker fields on the engine queue, where ensureHeadTracker changes them. Without a
// receiver, only listening and error are filled in.
EngineBridge::HeadTrackerStatus EngineBridge::headTrackerStatus() {
    HeadTrackerStatus status;
    engineQueue_->sync([&] {
        status.listening = headTrackerListening_;
        status.error = headTrackerError_;
        if (!headTracker_) return;
        status.ready = headTracker_->isReady();
        status.port = headTracker_->port.load();
        status.format = headTracker_->format.load();
        status.packets = headTracker_->packets();
        status.poses = headTracker_->poses();
    });
    return status;
}

SpatialStatus EngineBridge::spatialStatus() const {
    SpatialStatus status = engine_->spatialStatus();
    // The engine's flags are masked by the cached entitlements: head tracking by the first entry
    // and personalization by the second.
    status.headTrackingActive = status.headTrackingActive && cachedEntitlements[0];
    status.personalizedActive = status.personalizedActive && cachedEntitlements[1];
    return status;
}

}  // namespace zevro
