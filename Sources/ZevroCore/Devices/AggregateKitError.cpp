/*
 * Each factory pairs one Case with a fixed message, which is the only way to build the error since
 * the constructor is private. Catchers can branch on errorCase() without parsing the text, and the
 * text still carries the status, count or device name.
 */
#include "ZevroCore/Devices/AggregateKitError.h"

namespace zevro {

AggregateKitError::AggregateKitError(Case errorCase, const std::string& description)
    : std::runtime_error(description), case_(errorCase) {}

// The status is written in decimal by std::to_string.
AggregateKitError AggregateKitError::createFailed(std::int32_t status) {
    return {Case::createFailed, "AggregateKit create failed OSStatus=" + std::to_string(status)};
}

AggregateKitError AggregateKitError::destroyFailed(std::int32_t status) {
    return {Case::destroyFailed, "AggregateKit destroy failed OSStatus=" + std::to_string(status)};
}

// The count is whatever the validator passes, which is the distinct UID count when duplicates were
// found.
AggregateKitError AggregateKitError::tooFewDevices(int count) {
    return {Case::tooFewDevices, "AggregateKit multi-output needs ≥2 devices (got " + std::to_string(count) + ")"};
}

AggregateKitError AggregateKitError::sinkNotAllowed(const std::string& deviceName) {
    return {Case::sinkNotAllowed,
            "AggregateKit multi-output refuses sink '" + deviceName + "' (silent sink, not an output)"};
}

AggregateKitError AggregateKitError::noOutputChannels(const std::string& deviceName) {
    return {Case::noOutputChannels, "AggregateKit multi-output device '" + deviceName + "' has no output channels"};
}

// The message gives the read-back count first, then the expected one.
AggregateKitError AggregateKitError::channelCountMismatch(int expected, int got) {
    return {Case::channelCountMismatch, "AggregateKit multi-output aggregate exposes " + std::to_string(got) +
                                            " output channels, expected " + std::to_string(expected)};
}

}  // namespace zevro
