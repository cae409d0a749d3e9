#pragma once

#include <mutex>

namespace zevro::platform {

/// A short-hold lock for bounded copies shared with audio threads. Audio
/// threads call `tryLock` where they must never wait; control code may call
/// `lock`. Satisfies Lockable, so std::lock_guard and std::unique_lock work.
class UnfairLock {
public:
    UnfairLock() = default;
    UnfairLock(const UnfairLock&) = delete;
    UnfairLock& operator=(const UnfairLock&) = delete;

    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool tryLock() noexcept { return mutex_.try_lock(); }
    bool try_lock() noexcept { return tryLock(); }

private:
    std::mutex mutex_;
};

}  // namespace zevro::platform
