#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZevroCore/Devices/AudioDeviceInfo.h"
#include "ZevroCore/Devices/AudioSystem.h"

namespace zevro {

/// What the bridge reads and writes of the audio hardware outside the
/// engine: the device list, one device's record, the output mute of a
/// device and the system's default output. The live form asks the hardware
/// layer; the isolated form (isolated runs) sees no devices and no mute.
class SystemAudioAccess {
public:
    virtual ~SystemAudioAccess() = default;
    virtual std::vector<AudioDeviceInfo> enumerate() = 0;
    virtual std::optional<AudioDeviceInfo> deviceInfo(std::uint32_t id) = 0;
    /// None: the device has no mute control.
    virtual std::optional<bool> outputHardwareMute(std::uint32_t id) = 0;
    virtual AudioSystem::HardwareMuteChange setOutputHardwareMute(std::uint32_t id, bool muted) = 0;
    /// The UID of the system's default output device, empty when unknown.
    virtual std::string defaultOutputUID() = 0;

    static std::shared_ptr<SystemAudioAccess> live();
    static std::shared_ptr<SystemAudioAccess> isolated();
};

/// False for a UID that names no device: empty, or "?" (unreadable).
bool isUsableDeviceUID(const std::string& uid);

/// True when both UIDs are usable (not empty, not "?") and equal: the
/// system's default output is that device.
bool isSameUsableDevice(const std::string& systemOutputUID, const std::string& deviceUID);

}  // namespace zevro
