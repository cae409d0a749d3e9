/*
 * Keeps the programme-channel hold masks that the render side reads without locking, and runs the
 * reset cycle that releases them. Writers change the guarded masks under gate_, store the hold
 * masks, then publish the epoch. The render side acknowledges an epoch after producing a block,
 * and beginReset hands out the pending channels only when that acknowledged epoch equals the
 * current generation, once per generation. finishReset then clears those channels unless a newer
 * generation arrived meanwhile.
 */
#include "ZevroCore/Hosting/SourceOutputFaults.h"

#include <mutex>

namespace zevro {

bool SourceOutputFaults::report(std::uint64_t failedChannels, std::uint64_t healthyChannels,
                                std::uint64_t newlyFailedChannels) noexcept {
    // A busy gate never blocks the capture thread: it holds every owned channel through the
    // fallback instead.
    if (!gate_.tryLock()) {
        holdOwnedChannels();
        return false;
    }
    // Channels that sat in the fallback become pending, so they stay held
    // until a reset cycle has run even though the fallback is cleared here.
    const std::uint64_t changed = (failed_ ^ failedChannels) | newlyFailedChannels | fallback_.load();
    if (changed != 0) {
        pending_ |= changed;
        ++generation_;
    }
    failed_ = failedChannels;
    // Exclusive channels failed and are fed by no healthy source: failed 0b0110 with healthy
    // 0b0100 gives 0b0010.
    exclusive_ = failedChannels & ~healthyChannels;
    storeHoldMasksLocked();
    fallback_.store(0);
    publishedEpoch_.store(generation_);
    gate_.unlock();
    return true;
}

void SourceOutputFaults::configure(std::uint64_t ownedChannels) {
    std::lock_guard guard(gate_);
    ownership_.store(ownedChannels);
    if (pending_ != 0) advanceGenerationLocked();
    publishLocked();
}

void SourceOutputFaults::configure(std::uint64_t ownedChannels, std::uint64_t failedChannels,
                                   std::uint64_t healthyChannels) {
    std::lock_guard guard(gate_);
    // Only channels whose failed state flips become pending.
    pending_ |= failed_ ^ failedChannels;
    failed_ = failedChannels;
    exclusive_ = failedChannels & ~healthyChannels;
    ownership_.store(ownedChannels);
    if (pending_ != 0) advanceGenerationLocked();
    publishLocked();
}

void SourceOutputFaults::requestHistoryReset(std::uint64_t channels) {
    if (channels == 0) return;
    std::lock_guard guard(gate_);
    pending_ |= channels;
    advanceGenerationLocked();
    publishLocked();
}

void SourceOutputFaults::clearWhileStopped() {
    std::lock_guard guard(gate_);
    pending_ = 0;
    failed_ = 0;
    exclusive_ = 0;
    advanceGenerationLocked();
    hold_.store(0);
    pendingHold_.store(0);
    fallback_.store(0);
    ownership_.store(0);
    // Nothing renders while stopped, so nobody else could acknowledge.
    publishedEpoch_.store(generation_);
    observedEpoch_.store(generation_);
}

std::optional<SourceOutputFaults::Reset> SourceOutputFaults::beginReset() {
    std::lock_guard guard(gate_);
    // Refuses a second cycle in the same generation and waits until the render side has
    // acknowledged the current epoch.
    if (pending_ == 0 || attempted_ == generation_) return std::nullopt;
    if (observedEpoch_.load() != generation_) return std::nullopt;
    attempted_ = generation_;
    return Reset{pending_, generation_};
}

bool SourceOutputFaults::finishReset(const Reset& reset) {
    std::lock_guard guard(gate_);
    if (reset.generation != generation_) return false;
    // Clears only the channels handed out; exclusive holds stay in hold_.
    pending_ &= ~reset.channels;
    storeHoldMasksLocked();
    return true;
}

void SourceOutputFaults::advanceGenerationLocked() noexcept {
    ++generation_;
    attempted_.reset();
}

void SourceOutputFaults::publishLocked() noexcept {
    storeHoldMasksLocked();
    publishedEpoch_.store(generation_);
}

void SourceOutputFaults::storeHoldMasksLocked() noexcept {
    pendingHold_.store(pending_);
    hold_.store(pending_ | exclusive_);
}

}  // namespace zevro
