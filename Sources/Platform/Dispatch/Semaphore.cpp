#include "Platform/Dispatch/Semaphore.h"

#include "Platform/Dispatch/Clock.h"

namespace zevro::platform {

void Semaphore::signal() {
    // Notified under the lock: a waiter that wakes, returns and destroys a
    // semaphore on its stack must not find this call still using it.
    std::lock_guard guard(mutex_);
    ++count_;
    cv_.notify_one();
}

void Semaphore::wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return count_ > 0; });
    --count_;
}

bool Semaphore::waitFor(double seconds) {
    std::unique_lock lock(mutex_);
    const double deadline = Clock::now() + (seconds > 0 ? seconds : 0);
    if (!Clock::waitUntil(lock, cv_, deadline, [this] { return count_ > 0; })) {
        return false;
    }
    --count_;
    return true;
}

}  // namespace zevro::platform
