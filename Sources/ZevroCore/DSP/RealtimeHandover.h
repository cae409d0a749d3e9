#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "Platform/RealTime/UnfairLock.h"

namespace zevro {

/// Hands prepared state objects from control code to one audio thread. The
/// control side publishes a pending object under the lock; the audio thread
/// tries the lock once per call, adopts the pending object and never waits.
/// Superseded objects go to a retired list reserved in advance and are freed
/// by control code only, and never the one the audio thread last picked up:
/// that one may still be in use until the audio thread's next successful try.
template <typename T>
class RealtimeHandover {
public:
    static constexpr std::size_t retiredCapacity = 8;
    using Garbage = std::vector<std::shared_ptr<T>>;

    RealtimeHandover() { retired_.reserve(retiredCapacity); }
    RealtimeHandover(const RealtimeHandover&) = delete;
    RealtimeHandover& operator=(const RealtimeHandover&) = delete;

    /// Guards the hand-over; control code holds it briefly around the
    /// `...Locked` calls and whatever it publishes beside them.
    platform::UnfairLock& lock() const noexcept { return lock_; }

    const std::shared_ptr<T>& pendingLocked() const noexcept { return pending_; }
    const std::shared_ptr<T>& activeLocked() const noexcept { return active_; }
    /// The newest object: pending, else active.
    const std::shared_ptr<T>& newestLocked() const noexcept { return pending_ ? pending_ : active_; }

    /// A still-pending object is retired in favour of `next`.
    void publishLocked(std::shared_ptr<T> next) {
        if (pending_) retired_.push_back(std::move(pending_));
        pending_ = std::move(next);
    }

    /// Retires the pending and the active object.
    void retireAllLocked() {
        if (pending_) retired_.push_back(std::move(pending_));
        if (active_) retired_.push_back(std::move(active_));
    }

    /// Moves every retired object the audio thread can no longer reach into
    /// `bin`, to be destroyed after the lock is released. Reserve `bin` with
    /// `retiredCapacity` first so this allocates nothing under the lock.
    void collectLocked(Garbage& bin) {
        std::size_t kept = 0;
        for (auto& object : retired_) {
            if (object.get() == held_) {
                retired_[kept++] = std::move(object);
            } else {
                bin.push_back(std::move(object));
            }
        }
        retired_.resize(kept);
    }

    /// Audio thread: tries the lock once; when obtained, adopts a pending
    /// object and calls `onLocked(adopted)` while still holding it. Returns
    /// the object to render with, null when there is none.
    template <typename OnLocked>
    T* acquire(OnLocked&& onLocked) noexcept {
        if (lock_.tryLock()) {
            bool adopted = false;
            // A full retired list postpones adoption rather than allocate.
            if (pending_ && (!active_ || retired_.size() < retired_.capacity())) {
                if (active_) retired_.push_back(std::move(active_));
                active_ = std::move(pending_);
                adopted = true;
            }
            held_ = active_.get();
            onLocked(adopted);
            lock_.unlock();
        }
        return held_;
    }

private:
    mutable platform::UnfairLock lock_;
    std::shared_ptr<T> pending_;
    std::shared_ptr<T> active_;
    Garbage retired_;
    T* held_ = nullptr;  // written by the audio thread, under the lock
};

}  // namespace zevro
