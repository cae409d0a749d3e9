#pragma once

#include <cstdint>
#include <string>

#include "ZevroMonitorApp/Settings/VirtualDeviceAccess.h"
#include "ZevroMonitorApp/Settings/VirtualDeviceCommand.h"
#include "ZevroMonitorApp/Settings/VirtualDeviceRecord.h"

namespace zevro {

/// Creates and deletes the companion driver's loopback devices, validating
/// what the user typed and verifying every command by reading the list back.
/// Holds only its access functions, so any thread may use it; commands block
/// on the driver and run off the main thread.
class VirtualDeviceService final {
public:
    explicit VirtualDeviceService(VirtualDeviceAccess access) : access_(std::move(access)) {}

    /// A create command for the trimmed `name` (1 to 120 UTF-8 bytes; "FENTO "
    /// put in front unless already there; no control or format characters)
    /// with 1 to 64 channels. Name faults are reported first. Throws
    /// VirtualDeviceError; never touches the driver.
    static VirtualDeviceCommand createCommand(const std::string& name, std::int64_t channels, const std::string& uid);

    /// Reads the list, refuses a create at the limit before writing, writes
    /// the command, reads the list again and checks the command took effect.
    /// Returns the list read afterwards. Throws VirtualDeviceError.
    VirtualDeviceSnapshot perform(const VirtualDeviceCommand& command) const;

    const VirtualDeviceAccess& access() const { return access_; }

private:
    const VirtualDeviceAccess access_;
};

}  // namespace zevro
