/*
 * Builds the rack's error values and their English messages. Each factory fills only the fields
 * its kind uses and leaves the rest at the constructor's defaults. The constructor hands
 * describe's text to runtime_error, so what() and errorDescription() give the same message, the
 * latter rebuilt on each call. Stage errors include the underlying platform error's text, domain
 * and code, plus advice from stageHint for a few status codes.
 */
#include "ZevroCore/Hosting/AudioUnitRackError.h"

#include <utility>

namespace zevro {

AudioUnitRackError::AudioUnitRackError(Kind kind, std::string pluginName, std::int32_t status,
                                       std::optional<AudioUnitStage> stage,
                                       std::optional<platform::PlatformError> underlying)
    : std::runtime_error(describe(kind, pluginName, status, stage, underlying)),
      kind_(kind),
      pluginName_(std::move(pluginName)),
      status_(status),
      stage_(stage),
      underlying_(std::move(underlying)) {}

AudioUnitRackError AudioUnitRackError::missing(std::string pluginName) {
    return AudioUnitRackError(Kind::missing, std::move(pluginName));
}

AudioUnitRackError AudioUnitRackError::timeout(std::string pluginName) {
    return AudioUnitRackError(Kind::timeout, std::move(pluginName));
}

AudioUnitRackError AudioUnitRackError::render(std::int32_t status) {
    // Carries only the status; the plug-in name stays empty.
    return AudioUnitRackError(Kind::render, {}, status);
}

AudioUnitRackError AudioUnitRackError::stage(std::string pluginName, AudioUnitStage stage,
                                             platform::PlatformError underlying) {
    return AudioUnitRackError(Kind::stage, std::move(pluginName), 0, stage, std::move(underlying));
}

AudioUnitRackError AudioUnitRackError::isolation(std::string pluginName) {
    return AudioUnitRackError(Kind::isolation, std::move(pluginName));
}

AudioUnitRackError AudioUnitRackError::invalidFormat() { return AudioUnitRackError(Kind::invalidFormat); }

AudioUnitRackError AudioUnitRackError::invalidChannels() {
    return AudioUnitRackError(Kind::invalidChannels);
}

AudioUnitRackError AudioUnitRackError::tooManyInserts() { return AudioUnitRackError(Kind::tooManyInserts); }

AudioUnitRackError AudioUnitRackError::unsupportedType() {
    return AudioUnitRackError(Kind::unsupportedType);
}

std::string AudioUnitRackError::errorDescription() const {
    return describe(kind_, pluginName_, status_, stage_, underlying_);
}

std::optional<std::string> AudioUnitRackError::stageHint(AudioUnitStage stage,
                                                         const platform::PlatformError& underlying) {
    // Errors outside the status domain never get a hint, whatever their code.
    if (!underlying.isStatusError()) return std::nullopt;
    const char* channelCount = "The plug-in does not accept this output's channel count.";
    // Only the instantiate, busFormat and allocate stages have hints, each for specific codes;
    // every other stage and code yields none.
    switch (stage) {
        case AudioUnitStage::instantiate:
            if (underlying.code == -10879) return channelCount;
            if (underlying.code == -1) {
                return "macOS refused to load the plug-in. Reinstall it, or check that it is a current version "
                       "signed for Apple silicon.";
            }
            return std::nullopt;
        case AudioUnitStage::busFormat:
        case AudioUnitStage::allocate:
            if (underlying.code == -10868) return channelCount;
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

std::string AudioUnitRackError::describe(Kind kind, const std::string& pluginName, std::int32_t status,
                                         const std::optional<AudioUnitStage>& stage,
                                         const std::optional<platform::PlatformError>& underlying) {
    switch (kind) {
        case Kind::missing:
            return "Audio Unit unavailable: " + pluginName;
        case Kind::timeout:
            return "Audio Unit did not initialize within 20 seconds: " + pluginName;
        case Kind::render:
            return "Audio Unit render failed (OSStatus " + std::to_string(status) +
                   "); affected output is silenced.";
        case Kind::stage: {
            // Only the stage factory builds this kind, and it always sets both stage and
            // underlying, which these dereferences rely on.
            const platform::PlatformError& error = *underlying;
            // For example, plug-in "Reverb" at stage allocate with text "Failed", domain "D" and
            // code 5 gives "Reverb failed while allocating render resources: Failed [D 5]".
            std::string text = pluginName + " failed while " + std::string(toString(*stage)) + ": " +
                               error.localizedDescription + " [" + error.domain + " " + std::to_string(error.code) +
                               "]";
            // A hint, when there is one, is joined with a spaced em dash.
            if (auto hint = stageHint(*stage, error)) text += " \u2014 " + *hint;
            return text;
        }
        case Kind::isolation:
            return "macOS could not load " + pluginName + " in a separate Audio Unit process.";
        case Kind::invalidFormat:
            return "The plug-in does not support this channel count or sample rate.";
        case Kind::invalidChannels:
            return "Plug-in channels must be unique and inside the output device.";
        case Kind::tooManyInserts:
            return "A monitor supports up to four inserts.";
        case Kind::unsupportedType:
            return "Only Audio Unit audio effects can be inserted.";
    }
    // Reached only for a value outside the enumerators, and yields an empty message.
    return {};
}

}  // namespace zevro
