#include "Platform/AudioUnits/AudioComponent.h"

#include <condition_variable>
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
    std::thread([component = std::move(component), options, completion = std::move(completion), seconds = *delay] {
        if (seconds > 0) {
            // A timed wait (not a sleep) lets a waiter with an earlier
            // deadline reach it first under a virtual clock.
            std::mutex mutex;
            std::condition_variable never;
            std::unique_lock lock(mutex);
            Clock::waitUntil(lock, never, Clock::now() + seconds, [] { return false; });
        }
        AudioUnitInstantiation result = component->make(options.loadOutOfProcess);
        completion(std::move(result.unit), std::move(result.error));
    }).detach();
}

}  // namespace zevro::platform
