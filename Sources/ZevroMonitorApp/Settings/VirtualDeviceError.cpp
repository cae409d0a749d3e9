/*
 * Turns each failure case into the text the user sees, built once in the constructor and held by
 * std::runtime_error alongside the case and status.
 */
#include "ZevroMonitorApp/Settings/VirtualDeviceError.h"

namespace zevro {
namespace {

std::string message(VirtualDeviceError::Case which, std::int32_t status) {
    using Case = VirtualDeviceError::Case;
    switch (which) {
        // Only this case puts the status in its text, so status 7 reads "Driver rejected the
        // request (OSStatus 7)." followed by the advice.
        case Case::failed:
            return "Driver rejected the request (OSStatus " + std::to_string(status) +
                   "). Stop audio in apps using the device before deleting it.";
        case Case::driverRequired:
            return "FENTO Audio driver 1.1 or later is required for device management.";
        case Case::invalidName:
            return "Enter a name of 1\u2013120 UTF-8 bytes without control characters.";
        case Case::invalidChannels:
            return "Choose 1\u201364 channels.";
        case Case::capacity:
            return "The virtual-device limit has been reached.";
        case Case::invalidResponse:
            return "The driver returned an invalid device-management response.";
    }
    // Reached only for a value outside the enumerated cases, which gives an empty message.
    return {};
}

}  // namespace

VirtualDeviceError::VirtualDeviceError(Case which, std::int32_t status)
    : std::runtime_error(message(which, status)), which_(which), status_(status) {}

// Each public way in except `failed` stores status 0, since the two-argument constructor is
// private and `failed` is the shown member that passes a real status.
VirtualDeviceError::VirtualDeviceError(Case which) : VirtualDeviceError(which, 0) {}

VirtualDeviceError VirtualDeviceError::failed(std::int32_t status) { return {Case::failed, status}; }

}  // namespace zevro
