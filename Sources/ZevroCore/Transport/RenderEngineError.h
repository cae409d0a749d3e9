/*
 * Declares the render engine's error type: a std::runtime_error that also carries a Case tag, a
 * status and an optional platform error, so callers branch on which() instead of parsing the
 * message. The private constructor leaves the static factories as the only way to build one.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "Platform/Foundation/PlatformError.h"

namespace zevro {

/// The render engine's failures; `what()` is the fixed English description.
class RenderEngineError : public std::runtime_error {
public:
    enum class Case { noAudioUnit, bindFailed, startFailed, sinkNotWhitelisted, alreadyRunning, notRunning };

    static RenderEngineError noAudioUnit(const std::string& nodeDescription);
    static RenderEngineError bindFailed(std::int32_t status, const std::string& context);
    static RenderEngineError startFailed(platform::PlatformError underlying);
    static RenderEngineError sinkNotWhitelisted(const std::string& sinkName);
    static RenderEngineError alreadyRunning();
    static RenderEngineError notRunning();

    Case which() const noexcept { return which_; }
    /// The status of `bindFailed`; 0 otherwise.
    std::int32_t status() const noexcept { return status_; }
    /// The platform error `startFailed` carries.
    const std::optional<platform::PlatformError>& underlying() const noexcept { return underlying_; }

private:
    // Defaults give status 0 and no underlying error, which every factory except bindFailed and
    // startFailed relies on.
    RenderEngineError(Case which, std::string text, std::int32_t status = 0,
                      std::optional<platform::PlatformError> underlying = std::nullopt);

    Case which_;
    std::int32_t status_;
    std::optional<platform::PlatformError> underlying_;
};

}  // namespace zevro
