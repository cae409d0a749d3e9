#pragma once

#include <optional>

#include "Platform/Foundation/PlatformError.h"
#include "Platform/Foundation/PlatformException.h"
#include "Platform/HAL/HALTypes.h"

namespace zevro::platform {

/// A call that fails by its result, with or without an error object.
struct CallFailure {
    std::optional<PlatformError> error;
};

/// Faults one engine and its nodes show, for tests. The device side (I/O
/// registration, starts that never run, dead or vanishing devices,
/// configuration changes) is injected on the simulated hardware.
struct AudioEngineFaults {
    bool outputNodeWithoutUnit = false;
    bool inputNodeWithoutUnit = false;
    std::optional<hal::Status> outputBindStatus;
    std::optional<hal::Status> inputBindStatus;
    /// Reading a node's bound device fails.
    bool currentDeviceUnreadable = false;
    /// After its device vanished, the output node is left on no readable device.
    bool rebindFails = false;
    std::optional<PlatformError> startError;
    std::optional<PlatformException> playRaises;
    std::optional<CallFailure> playFails;
    std::optional<PlatformException> tapInstallRaises;
    std::optional<CallFailure> tapInstallFails;
    std::optional<PlatformException> tapRemovalRaises;
};

}  // namespace zevro::platform
