/*
 * Keeps the process's effect components in a mutex-guarded list, in the order they were added. add
 * wraps a registration in a shared component and appends it. remove drops every entry equal to the
 * given pointer. find returns the first entry whose three codes match and whose flags agree under
 * the wanted mask. The shared registry is a function-local static that registers the spatial mixer
 * once, on first use.
 */
#include "Platform/AudioUnits/AudioComponentRegistry.h"

#include <algorithm>

#include "Platform/AudioUnits/SpatialMixerUnit.h"

namespace zevro::platform {

AudioComponentRegistry& AudioComponentRegistry::shared() {
    static AudioComponentRegistry registry;
    // The platform's own units are there from the start.
    static const bool builtIns = (registerSpatialMixer(registry), true);
    (void)builtIns;
    return registry;
}

std::shared_ptr<const AudioComponent> AudioComponentRegistry::add(AudioComponentRegistration registration) {
    auto component = std::make_shared<const AudioComponent>(std::move(registration));
    std::lock_guard guard(mutex_);
    components_.push_back(component);
    return component;
}

void AudioComponentRegistry::remove(const std::shared_ptr<const AudioComponent>& component) {
    std::lock_guard guard(mutex_);
    components_.erase(std::remove(components_.begin(), components_.end(), component), components_.end());
}

std::shared_ptr<const AudioComponent> AudioComponentRegistry::find(const ComponentDescription& wanted) const {
    std::lock_guard guard(mutex_);
    for (const auto& component : components_) {
        const ComponentDescription& d = component->description();
        if (d.componentType == wanted.componentType && d.componentSubType == wanted.componentSubType &&
            d.componentManufacturer == wanted.componentManufacturer &&
            (d.componentFlags & wanted.componentFlagsMask) == (wanted.componentFlags & wanted.componentFlagsMask)) {
            return component;
        }
    }
    return nullptr;
}

}  // namespace zevro::platform
