#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "Platform/AudioUnits/AudioComponent.h"

namespace zevro::platform {

/// The process's effect components, found by type, subtype and manufacturer.
class AudioComponentRegistry {
public:
    AudioComponentRegistry() = default;
    AudioComponentRegistry(const AudioComponentRegistry&) = delete;
    AudioComponentRegistry& operator=(const AudioComponentRegistry&) = delete;

    /// The process's registry, holding the platform's own units (the
    /// spatial mixer) from the start.
    static AudioComponentRegistry& shared();

    std::shared_ptr<const AudioComponent> add(AudioComponentRegistration registration);
    void remove(const std::shared_ptr<const AudioComponent>& component);

    /// The first component whose codes match and whose flags agree under the
    /// description's mask; null when none does.
    std::shared_ptr<const AudioComponent> find(const ComponentDescription& description) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<const AudioComponent>> components_;
};

}  // namespace zevro::platform
