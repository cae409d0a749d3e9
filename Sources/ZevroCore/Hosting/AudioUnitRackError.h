#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "Platform/Foundation/PlatformError.h"
#include "ZevroCore/Hosting/AudioUnitRackConfiguration.h"

namespace zevro {

/// The error of every plug-in rack. `what()` is the fixed English description.
class AudioUnitRackError : public std::runtime_error {
public:
    enum class Kind {
        missing,
        timeout,
        render,
        stage,
        isolation,
        invalidFormat,
        invalidChannels,
        tooManyInserts,
        unsupportedType,
    };

    static AudioUnitRackError missing(std::string pluginName);
    static AudioUnitRackError timeout(std::string pluginName);
    static AudioUnitRackError render(std::int32_t status);
    static AudioUnitRackError stage(std::string pluginName, AudioUnitStage stage, platform::PlatformError underlying);
    static AudioUnitRackError isolation(std::string pluginName);
    static AudioUnitRackError invalidFormat();
    static AudioUnitRackError invalidChannels();
    static AudioUnitRackError tooManyInserts();
    static AudioUnitRackError unsupportedType();

    Kind kind() const { return kind_; }
    /// The plug-in named by `missing`, `timeout`, `stage` and `isolation`; empty otherwise.
    const std::string& pluginName() const { return pluginName_; }
    /// The status of `render`; 0 otherwise.
    std::int32_t status() const { return status_; }
    /// The stage and underlying error of `stage`; absent otherwise.
    std::optional<AudioUnitStage> failedStage() const { return stage_; }
    const std::optional<platform::PlatformError>& underlyingError() const { return underlying_; }

    /// The message, built anew on every call.
    std::string errorDescription() const;

    /// The advice appended to a `stage` message; only status-domain errors get one.
    static std::optional<std::string> stageHint(AudioUnitStage stage, const platform::PlatformError& underlying);

private:
    explicit AudioUnitRackError(Kind kind, std::string pluginName = {}, std::int32_t status = 0,
                                std::optional<AudioUnitStage> stage = std::nullopt,
                                std::optional<platform::PlatformError> underlying = std::nullopt);
    static std::string describe(Kind kind, const std::string& pluginName, std::int32_t status,
                                const std::optional<AudioUnitStage>& stage,
                                const std::optional<platform::PlatformError>& underlying);

    Kind kind_;
    std::string pluginName_;
    std::int32_t status_;
    std::optional<AudioUnitStage> stage_;
    std::optional<platform::PlatformError> underlying_;
};

}  // namespace zevro
