#include "Platform/AudioUnits/AudioComponent.h"

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "Platform/Dispatch/Clock.h"

namespace zevro::platform {

AudioUnitInstantiation AudioComponent::make(bool outOfProcess) const {
    if (registration_.instantiationError) {
        return {nullptr, registration_.instantiationError};
    }
    std::shared_ptr<AudioUnit> unit = registration_.factory();
    unit->loadedInProcess_ = !outOfProcess || registration_.staysInProcess;
    return {std::move(unit), std::nullopt};
}

AudioUnitInstantiation AudioComponent::instantiate() const { return make(false); }

void AudioComponent::instantiateAsync(std::shared_ptr<const AudioComponent> component,
                                      AudioUnitInstantiationOptions options, Completion completion) {
    const std::optional<double> delay = component->registration_.asyncCompletionDelay;
    if (!delay) {
        return;  // never completes
    }
    // The caller returns only once the completion's wait is under way, so a
    // waiter that starts right after sees the delivery's deadline too.
    auto started = std::make_shared<std::promise<void>>();
    std::future<void> running = started->get_future();
    std::thread([component = std::move(component), options, completion = std::move(completion), seconds = *delay,
                 started] {
        // Made before the delay, so that only the hand-over follows the wait.
        AudioUnitInstantiation result = component->make(options.loadOutOfProcess);
        if (seconds > 0) {
            // A timed wait (not a sleep) lets a waiter with an earlier
            // deadline reach it first under a virtual clock.
            std::mutex mutex;
            std::condition_variable never;
            std::unique_lock lock(mutex);
            const double deadline = Clock::now() + seconds;
            started->set_value();
            Clock::waitUntil(lock, never, deadline, [] { return false; });
        } else {
            started->set_value();
        }
        completion(std::move(result.unit), std::move(result.error));
    }).detach();
    running.wait();
}

}  // namespace zevro::platform
