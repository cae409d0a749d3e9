/*
 * Declares the capture engine's exception: one Case per failure, a named factory for each, and
 * accessors for the case, the OSStatus and the platform error it carries.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "Platform/Foundation/PlatformError.h"

namespace zevro {

/// The capture engine's failures; `what()` is the fixed English description.
class CaptureEngineError : public std::runtime_error {
public:
    // Compare which() against these cases to tell failures apart; what() is only the English
    // message.
    enum class Case { noAudioUnit, bindFailed, startFailed, nativeFormatQueryFailed, unsupportedTapFormat, alreadyRunning };

    static CaptureEngineError noAudioUnit(const std::string& nodeDescription);
    static CaptureEngineError bindFailed(std::int32_t status, const std::string& where);
    static CaptureEngineError startFailed(platform::PlatformError underlying);
    static CaptureEngineError nativeFormatQueryFailed(std::int32_t status, const std::string& where);
    static CaptureEngineError unsupportedTapFormat(const std::string& text);
    static CaptureEngineError alreadyRunning();

    Case which() const noexcept { return which_; }
    /// The status of `bindFailed` and `nativeFormatQueryFailed`; 0 otherwise.
    std::int32_t status() const noexcept { return status_; }
    /// The platform error `startFailed` carries.
    const std::optional<platform::PlatformError>& underlying() const noexcept { return underlying_; }

private:
    // The constructor is private, so every error comes from a factory, which pairs each case with
    // its message and payload.
    CaptureEngineError(Case which, std::string text, std::int32_t status = 0,
                       std::optional<platform::PlatformError> underlying = std::nullopt);

    Case which_;
    std::int32_t status_;
    // Holds a value only for `startFailed`; every other factory leaves it empty.
    std::optional<platform::PlatformError> underlying_;
};

}  // namespace zevro
