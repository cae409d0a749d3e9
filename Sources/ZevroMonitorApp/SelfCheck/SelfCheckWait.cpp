/*
 * Waits on the main thread without blocking it: each slice drains the main queue around a short
 * sleep, and `until` polls a condition between slices.
 */
#include "ZevroMonitorApp/SelfCheck/SelfCheckWait.h"

#include <chrono>
#include <thread>

#include "Platform/Dispatch/MainQueue.h"

namespace zevro::SelfCheckWait {

// Off the main thread this is a plain sleep; draining again after the sleep runs work posted
// meanwhile before the caller looks again.
void slice(double seconds) {
    if (platform::MainQueue::isMainThread()) platform::MainQueue::shared().drain();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    if (platform::MainQueue::isMainThread()) platform::MainQueue::shared().drain();
}

bool until(const std::function<bool()>& condition, double timeoutSeconds, double sliceSeconds) {
    // Wall time: the wait bounds real work on other threads.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        slice(sliceSeconds);
    }
    // The last look after the deadline still counts a condition that turned true during the final
    // slice.
    return condition();
}

}  // namespace zevro::SelfCheckWait
