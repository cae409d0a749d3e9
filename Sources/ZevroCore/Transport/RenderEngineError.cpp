/*
 * Builds each RenderEngineError case through a named factory that sets its Case tag and composes
 * the what() text. Only bindFailed stores a status and only startFailed keeps the platform error;
 * the other factories take the constructor's defaults of 0 and nullopt.
 */
#include "ZevroCore/Transport/RenderEngineError.h"

#include <utility>

namespace zevro {

RenderEngineError::RenderEngineError(Case which, std::string text, std::int32_t status,
                                     std::optional<platform::PlatformError> underlying)
    : std::runtime_error(std::move(text)), which_(which), status_(status), underlying_(std::move(underlying)) {}

RenderEngineError RenderEngineError::noAudioUnit(const std::string& nodeDescription) {
    return {Case::noAudioUnit, "RenderEngine: no audioUnit on node " + nodeDescription};
}

RenderEngineError RenderEngineError::bindFailed(std::int32_t status, const std::string& context) {
    // Example: status -50 and context "input" give "RenderEngine: bind failed OSStatus=-50 at
    // input".
    return {Case::bindFailed, "RenderEngine: bind failed OSStatus=" + std::to_string(status) + " at " + context,
            status};
}

RenderEngineError RenderEngineError::startFailed(platform::PlatformError underlying) {
    // The text is built from the description before the next line moves the platform error into
    // the result.
    std::string text = "RenderEngine.start failed: " + underlying.localizedDescription;
    return {Case::startFailed, std::move(text), 0, std::move(underlying)};
}

RenderEngineError RenderEngineError::sinkNotWhitelisted(const std::string& sinkName) {
    return {Case::sinkNotWhitelisted, "RenderEngine: sink '" + sinkName + "' is not in the silent-sink whitelist"};
}

RenderEngineError RenderEngineError::alreadyRunning() { return {Case::alreadyRunning, "RenderEngine: already running"}; }

RenderEngineError RenderEngineError::notRunning() { return {Case::notRunning, "RenderEngine: not running"}; }

}  // namespace zevro
