/*
 * Switches the spatial and room renderers on and off and routes their output pairs to mix slots.
 * The set* methods configure the renderer first and record it as enabled only on success. On
 * failure they reset the renderer and record it as disabled with slots -1. The record* helpers
 * publish slots on the renderer's bus, then store enabled state and slots in state_ under lock_.
 * The slot setters, the snapshots and the reset service read them from there. roomHRTF keeps the
 * last loaded HRTF keyed by path and rate.
 */
#include <mutex>

#include "ZevroCore/Controller/MonitorController.h"
#include "ZevroCore/DSP/RoomRenderer.h"
#include "ZevroCore/DSP/SpatialRenderer.h"

namespace zevro {

void MonitorController::recordSpatial(bool enabled, std::int64_t lSlot, std::int64_t rSlot) {
    spatialBus_.publish(lSlot, rSlot);
    std::lock_guard guard(lock_);
    state_.spatialEnabled = enabled;
    state_.spatialLSlot = lSlot;
    state_.spatialRSlot = rSlot;
}

void MonitorController::recordRoom(bool enabled, std::int64_t lSlot, std::int64_t rSlot) {
    roomBus_.publish(lSlot, rSlot);
    std::lock_guard guard(lock_);
    state_.roomEnabled = enabled;
    state_.roomLSlot = lSlot;
    state_.roomRSlot = rSlot;
}

// Returns true when enabling succeeds or when disabling was asked; false means enabling failed and
// the renderer was left reset and disabled. Slots are not range-checked here, unlike
// setSpatialSlots.
bool MonitorController::setSpatial(bool enabled, std::int64_t lSlot, std::int64_t rSlot, double sampleRate,
                                   std::uint32_t inputLayoutTag, const std::vector<std::int64_t>& bedChannels,
                                   const SpatialOptions& options) {
    if (enabled && spatialRenderer_->configure(sampleRate, inputLayoutTag, bedChannels, options)) {
        recordSpatial(true, lSlot, rSlot);
        return true;
    }
    spatialRenderer_->reset();
    recordSpatial(false, -1, -1);
    return !enabled;
}

bool MonitorController::setSpatialSlots(std::int64_t lSlot, std::int64_t rSlot) {
    {
        std::lock_guard guard(lock_);
        // Slots move only while spatial is enabled; 64 or above is refused, while negative slots
        // pass through.
        if (!state_.spatialEnabled || lSlot >= 64 || rSlot >= 64) return false;
    }
    recordSpatial(true, lSlot, rSlot);
    return true;
}

std::shared_ptr<const SOFAHRTF> MonitorController::roomHRTF(const std::string& path, double sampleRate) {
    {
        std::lock_guard guard(lock_);
        // A one-entry cache: a hit needs the same path and an exactly equal rate.
        if (roomHRTFCache_ && roomHRTFCache_->path == path && roomHRTFCache_->sampleRate == sampleRate) {
            return roomHRTFCache_->hrtf;
        }
    }
    // Loaded outside lock_, so two concurrent misses can both load and the later store wins; a
    // throwing load leaves the cache unchanged.
    auto hrtf = std::make_shared<const SOFAHRTF>(path, sampleRate);
    std::lock_guard guard(lock_);
    roomHRTFCache_ = HRTFCache{path, sampleRate, hrtf};
    return hrtf;
}

bool MonitorController::setRoom(bool enabled, std::int64_t lSlot, std::int64_t rSlot, double sampleRate,
                                const std::vector<RoomSpeaker>& speakers, const std::string& hrtfPath,
                                const RoomParams& params) {
    const auto off = [&] {
        roomRenderer_->reset();
        recordRoom(false, -1, -1);
    };
    // Disabling always succeeds and records slots -1.
    if (!enabled) {
        off();
        return true;
    }
    // Out-of-range slots are refused before any HRTF load or renderer change, leaving the current
    // room state untouched.
    if (lSlot >= 64 || rSlot >= 64) return false;
    std::shared_ptr<const SOFAHRTF> hrtf;
    try {
        // A non-positive rate loads the HRTF at 48000, while the renderer below still receives the
        // raw rate.
        hrtf = roomHRTF(hrtfPath, sampleRate > 0 ? sampleRate : 48000.0);
    } catch (const std::exception&) {
        off();
        return false;
    }
    if (!roomRenderer_->configure(sampleRate, speakers, hrtf, params, false)) {
        off();
        return false;
    }
    recordRoom(true, lSlot, rSlot);
    return true;
}

bool MonitorController::setRoomSlots(std::int64_t lSlot, std::int64_t rSlot) {
    {
        std::lock_guard guard(lock_);
        if (!state_.roomEnabled || lSlot >= 64 || rSlot >= 64) return false;
    }
    recordRoom(true, lSlot, rSlot);
    return true;
}

MonitorController::SpatialSnapshot MonitorController::spatialSnapshot() const {
    SpatialSnapshot snapshot;
    bool enabled = false;
    {
        std::lock_guard guard(lock_);
        snapshot.lSlot = state_.spatialLSlot;
        snapshot.rSlot = state_.spatialRSlot;
        enabled = state_.spatialEnabled;
    }
    const auto renderer = spatialRenderer_->snapshot();
    // Reported as configured only when the renderer says so and the controller has it enabled.
    snapshot.configured = renderer.configured && enabled;
    snapshot.failures = renderer.failures;
    return snapshot;
}

MonitorController::RoomSnapshot MonitorController::roomSnapshot() const {
    RoomSnapshot snapshot;
    {
        std::lock_guard guard(lock_);
        snapshot.lSlot = state_.roomLSlot;
        snapshot.rSlot = state_.roomRSlot;
        snapshot.enabled = state_.roomEnabled;
    }
    snapshot.status = roomRenderer_->status();
    return snapshot;
}

}  // namespace zevro
