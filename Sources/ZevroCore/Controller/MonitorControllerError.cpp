/*
 * Builds the controller's typed errors. Each factory pairs a Case, kept in which_ so callers can
 * branch on it, with a message starting "MonitorController:" that becomes the runtime_error's
 * what() text.
 */
#include "ZevroCore/Controller/MonitorControllerError.h"

namespace zevro {

MonitorControllerError::MonitorControllerError(Case which, std::string text)
    : std::runtime_error(std::move(text)), which_(which) {}

MonitorControllerError MonitorControllerError::routeLengthOutOfRange(std::int64_t length, std::int64_t channels) {
    // The message names whatever channel count is passed in; setRoute passes 64, the table size.
    return {Case::routeLengthOutOfRange, "MonitorController: route length " + std::to_string(length) +
                                             " does not match output channel count " + std::to_string(channels)};
}

MonitorControllerError MonitorControllerError::startFailed(const std::string& underlyingDescription) {
    return {Case::startFailed, "MonitorController: start failed \u2014 " + underlyingDescription};
}

MonitorControllerError MonitorControllerError::alreadyRunning() {
    return {Case::alreadyRunning, "MonitorController: already running"};
}

MonitorControllerError MonitorControllerError::notRunning() { return {Case::notRunning, "MonitorController: not running"}; }

}  // namespace zevro
