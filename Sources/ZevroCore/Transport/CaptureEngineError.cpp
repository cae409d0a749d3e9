/*
 * Builds each capture engine failure with its fixed English message. Every factory passes the
 * private constructor a case tag and the text, plus an OSStatus or platform error where that case
 * has one. The constructor hands the text to std::runtime_error, so what() returns it unchanged.
 */
#include "ZevroCore/Transport/CaptureEngineError.h"

#include <utility>

namespace zevro {

CaptureEngineError::CaptureEngineError(Case which, std::string text, std::int32_t status,
                                       std::optional<platform::PlatformError> underlying)
    : std::runtime_error(std::move(text)), which_(which), status_(status), underlying_(std::move(underlying)) {}

CaptureEngineError CaptureEngineError::noAudioUnit(const std::string& nodeDescription) {
    return {Case::noAudioUnit, "CaptureEngine: no audioUnit on node " + nodeDescription};
}

CaptureEngineError CaptureEngineError::bindFailed(std::int32_t status, const std::string& where) {
    // The status goes both into the message and into status(), so a caller can branch on the code
    // without parsing the text.
    return {Case::bindFailed, "CaptureEngine: bind failed OSStatus=" + std::to_string(status) + " at " + where, status};
}

CaptureEngineError CaptureEngineError::startFailed(platform::PlatformError underlying) {
    // The description is read here, before `underlying` is moved into the error on the next line.
    std::string text = "CaptureEngine.start failed: " + underlying.localizedDescription;
    return {Case::startFailed, std::move(text), 0, std::move(underlying)};
}

CaptureEngineError CaptureEngineError::nativeFormatQueryFailed(std::int32_t status, const std::string& where) {
    return {Case::nativeFormatQueryFailed,
            "CaptureEngine: native ASBD query OSStatus=" + std::to_string(status) + " at " + where, status};
}

CaptureEngineError CaptureEngineError::unsupportedTapFormat(const std::string& text) {
    return {Case::unsupportedTapFormat, "CaptureEngine: refusing to start \u2014 " + text};
}

CaptureEngineError CaptureEngineError::alreadyRunning() { return {Case::alreadyRunning, "CaptureEngine: already running"}; }

}  // namespace zevro
