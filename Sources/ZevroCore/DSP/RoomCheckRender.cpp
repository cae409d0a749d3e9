/*
 * Runs one probe slot at a time between control code and the render thread. The control calls take
 * the lock and edit `control_`. On the render thread, `substitute` copies `control_` into `live_`
 * under a try-lock and writes the probe into the buffer. `audit` then scans that buffer, using the
 * `passCounts_` and `cursor_` that `substitute` left, publishes a receipt and silences any pass
 * that is unfit. `renderSlot_` keeps the slot the render thread copied alive until a later copy
 * replaces it.
 */
#include "ZevroCore/DSP/RoomCheckRender.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "Platform/RealTime/DenormalGuard.h"

namespace zevro {
namespace {

// Magnitude above which a sample counts as sound, both for the first target frame and for leakage
// onto other channels.
constexpr float kSignalFloor = 1e-6f;
/// About −23.7 dBFS: anything louder at the output spoils the measurement.
constexpr float kMaximumSample = 0.065f;

void silence(float* interleaved, std::int64_t frames, std::int64_t channels) {
    std::fill_n(interleaved, frames * channels, 0.0f);
}

// Lead-in silence then the probe: 480 lead frames and 1,000 samples give 1,480. The cursor stops
// there, so the receipt's remaining count reaches 0.
std::int64_t slotLength(const RoomCheckRender::Slot& slot) {
    return slot.leadFrames + static_cast<std::int64_t>(slot.samples.size());
}

}  // namespace

RoomCheckRender::~RoomCheckRender() = default;

void RoomCheckRender::replaceSlotLocked(std::unique_ptr<Slot> next, std::vector<std::unique_ptr<Slot>>& freed) {
    control_.slot = next.get();
    if (next) slots_.push_back(std::move(next));
    // Hand back every slot that is neither current nor still held by the
    // render thread; the caller frees them once the lock is released.
    for (auto& slot : slots_) {
        if (slot.get() != control_.slot && slot.get() != renderSlot_) freed.push_back(std::move(slot));
    }
    // Moved-from entries are null; erasing them leaves at most two slots: the current one and the
    // one the render thread holds.
    std::erase(slots_, nullptr);
}

void RoomCheckRender::hold() {
    // Declared before the guard, so the freed slots are destroyed only after the lock is released.
    std::vector<std::unique_ptr<Slot>> freed;
    std::lock_guard guard(lock_);
    control_.holding = true;
    replaceSlotLocked(nullptr, freed);
}

void RoomCheckRender::arm(std::int64_t channel, std::int64_t leadFrames, std::vector<float> samples) {
    // Built before locking; if not holding, the slot is dropped, also after the guard is gone.
    auto slot = std::make_unique<Slot>();
    slot->channel = channel;
    slot->leadFrames = std::max<std::int64_t>(leadFrames, 0);
    slot->samples = std::move(samples);
    std::vector<std::unique_ptr<Slot>> freed;
    std::lock_guard guard(lock_);
    if (!control_.holding) return;
    // Serial ids let the render side tell slots apart even when a new slot lands at a freed slot's
    // address.
    control_.serial += 1;
    slot->id = control_.serial;
    // A fresh receipt with no peaks and `remaining` set to the whole slot, so it reads incomplete
    // until the render side publishes.
    control_.receipt = Receipt{0.0f, 0.0f, std::nullopt, false, slotLength(*slot)};
    replaceSlotLocked(std::move(slot), freed);
}

bool RoomCheckRender::release() {
    std::vector<std::unique_ptr<Slot>> freed;
    std::lock_guard guard(lock_);
    const bool wasHolding = control_.holding;
    control_.holding = false;
    replaceSlotLocked(nullptr, freed);
    return wasHolding;
}

RoomCheckRender::Receipt RoomCheckRender::receipt() {
    std::lock_guard guard(lock_);
    return control_.receipt;
}

void RoomCheckRender::resetSlotProgress() {
    cursor_ = 0;
    slotFrames_ = 0;
    firstTargetFrame_.reset();
    lastTargetPeak_ = 0.0f;
    lastOtherPeak_ = 0.0f;
    invalid_ = false;
}

void RoomCheckRender::substitute(float* interleaved, std::int64_t frames, std::int64_t channels) noexcept {
    if (interleaved == nullptr || frames < 1 || channels < 1) return;
    platform::DenormalGuard denormals;
    // Lock missed: `live_` stays as last copied and `cursor_` does not advance. When not holding,
    // the buffer passes untouched.
    if (!lock_.tryLock()) {
        if (!live_.holding) return;
        silence(interleaved, frames, channels);
        // The probe is delayed by a pull: before it begins this only shifts
        // the slot, so the pull is not counted; mid-probe it spoils the
        // measurement.
        passCounts_ = true;
        if (const Slot* slot = live_.slot) {
            // At `cursor_` == leadFrames no probe sample has been written yet, so this still
            // counts as before the probe.
            if (cursor_ <= slot->leadFrames) passCounts_ = false;
            if (cursor_ > slot->leadFrames && cursor_ < slotLength(*slot)) invalid_ = true;
        }
        return;
    }
    passCounts_ = true;
    const Control next = control_;
    // Recording the copied pointer under the lock stops `replaceSlotLocked` from freeing it while
    // this thread reads it.
    renderSlot_ = next.slot;
    lock_.unlock();

    // Compared by presence and id; any change restarts the cursor, peaks and validity.
    const bool slotChanged = (next.slot == nullptr) != (live_.slot == nullptr) ||
                             (next.slot != nullptr && next.slot->id != live_.slot->id);
    if (slotChanged) resetSlotProgress();
    live_ = next;
    // Not holding: the buffer passes through unchanged.
    if (!live_.holding) return;

    silence(interleaved, frames, channels);
    const Slot* slot = live_.slot;
    if (slot == nullptr || slot->channel < 0 || slot->channel >= channels) return;
    const auto count = static_cast<std::int64_t>(slot->samples.size());
    // With 100 lead frames, `cursor_` 90 and 32 frames, frames 10…31 carry samples 0…21 on the
    // target channel; every other channel stays silent.
    for (std::int64_t i = 0; i < frames; ++i) {
        const std::int64_t p = cursor_ + i - slot->leadFrames;
        if (p >= 0 && p < count) interleaved[i * channels + slot->channel] = slot->samples[p];
    }
    // Clamped at the slot's end, so later passes stay silent and the receipt's remaining count
    // reads 0.
    cursor_ = std::min(cursor_ + frames, slotLength(*slot));
}

void RoomCheckRender::audit(float* interleaved, std::int64_t frames, std::int64_t channels) noexcept {
    if (interleaved == nullptr || frames < 1 || channels < 1 || !live_.holding) return;
    platform::DenormalGuard denormals;
    const Slot* slot = live_.slot;
    if (slot == nullptr) {
        silence(interleaved, frames, channels);
        return;
    }
    const std::int64_t target = slot->channel;
    // An unusable target channel cannot be measured; the pass is still scanned, then silenced
    // below.
    if (target < 0 || target >= channels) invalid_ = true;
    // An uncounted pull carries nothing of the probe; its frames still go
    // into the peaks so that nothing else passes unchecked.
    const bool counted = passCounts_;
    for (std::int64_t f = 0; f < frames; ++f) {
        const float* frame = interleaved + f * channels;
        for (std::int64_t c = 0; c < channels; ++c) {
            const float x = frame[c];
            const float magnitude = std::fabs(x);
            if (!std::isfinite(x) || magnitude > kMaximumSample) invalid_ = true;
            if (c == target) {
                lastTargetPeak_ = std::max(lastTargetPeak_, magnitude);
                // Measured from the slot's first counted frame, lead-in included.
                if (counted && !firstTargetFrame_ && magnitude > kSignalFloor) firstTargetFrame_ = slotFrames_ + f;
            } else {
                lastOtherPeak_ = std::max(lastOtherPeak_, magnitude);
            }
        }
    }
    if (counted) slotFrames_ += frames;

    bool published = false;
    if (lock_.tryLock()) {
        // Only the slot still armed receives the receipt; figures for a superseded slot are
        // dropped.
        if (control_.slot == slot && control_.slot->id == slot->id) {
            control_.receipt =
                Receipt{lastTargetPeak_, lastOtherPeak_, firstTargetFrame_, invalid_, slotLength(*slot) - cursor_};
            published = true;
        }
        lock_.unlock();
    }
    // `invalid_` is cleared only when the slot changes, so from here on every pass of this slot is
    // silenced.
    if (!published && lastTargetPeak_ > 0.0f) invalid_ = true;
    // `lastOtherPeak_` is also held for the whole slot, so one leak onto another channel mutes the
    // rest of the slot.
    if (!published || invalid_ || lastOtherPeak_ > kSignalFloor) silence(interleaved, frames, channels);
}

}  // namespace zevro
