#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/AudioUnits/AudioUnit.h"
#include "Platform/AudioUnits/AudioUnitTypes.h"
#include "Platform/Foundation/PlatformError.h"

namespace zevro::platform {

/// What a registered component is and how its instantiation behaves.
struct AudioComponentRegistration {
    /// Type, subtype, manufacturer and component flags; the mask is unused.
    ComponentDescription description;
    std::string name;
    /// Makes one unit; must not return null.
    std::function<std::shared_ptr<AudioUnit>()> factory;
    /// When set, every instantiation fails with this error.
    std::optional<PlatformError> instantiationError;
    /// Delay in seconds before an asynchronous instantiation completes;
    /// nullopt means it never completes.
    std::optional<double> asyncCompletionDelay = 0.0;
    /// The unit runs in process even when isolation was asked for.
    bool staysInProcess = false;
};

struct AudioUnitInstantiationOptions {
    bool loadOutOfProcess = false;
};

/// A unit or the error that kept it from being made.
struct AudioUnitInstantiation {
    std::shared_ptr<AudioUnit> unit;
    std::optional<PlatformError> error;
};

/// A registered effect component.
class AudioComponent {
public:
    explicit AudioComponent(AudioComponentRegistration registration) : registration_(std::move(registration)) {}

    const ComponentDescription& description() const { return registration_.description; }
    const std::string& name() const { return registration_.name; }

    /// Makes a unit in process on the calling thread.
    AudioUnitInstantiation instantiate() const;

    using Completion = std::function<void(std::shared_ptr<AudioUnit> unit, std::optional<PlatformError> error)>;
    /// Makes a unit on another thread and completes there, after the
    /// registration's delay (which follows the installed clock), or never.
    static void instantiateAsync(std::shared_ptr<const AudioComponent> component,
                                 AudioUnitInstantiationOptions options, Completion completion);

private:
    AudioUnitInstantiation make(bool outOfProcess) const;

    AudioComponentRegistration registration_;
};

}  // namespace zevro::platform
