/*
 * Provides the two SystemAudioAccess implementations handed out by live() and isolated(). The live
 * one forwards each call to AudioSystem. The isolated one answers with an empty list, none, a
 * default mute change and an empty UID, so it never reaches the hardware. The UID helpers treat
 * empty and "?" as naming no device.
 */
#include "ZevroMonitorApp/Bridge/SystemAudioAccess.h"

#include "Platform/HAL/AudioHardware.h"
#include "Platform/HAL/HALTypes.h"

namespace zevro {
namespace {

class LiveSystemAudio final : public SystemAudioAccess {
public:
    // The list comes from the enumeration snapshot's devices.
    std::vector<AudioDeviceInfo> enumerate() override { return AudioSystem::enumerationSnapshot().devices; }
    std::optional<AudioDeviceInfo> deviceInfo(std::uint32_t id) override { return AudioSystem::deviceInfo(id); }
    std::optional<bool> outputHardwareMute(std::uint32_t id) override { return AudioSystem::outputHardwareMute(id); }
    AudioSystem::HardwareMuteChange setOutputHardwareMute(std::uint32_t id, bool muted) override {
        return AudioSystem::setOutputHardwareMute(id, muted);
    }
    std::string defaultOutputUID() override {
        namespace hal = platform::hal;
        // The default output is read as a global property of the system object; a missing value or
        // id 0 means no default.
        const auto id = AudioSystem::getUInt32(hal::selector::kDefaultOutputDevice, hal::scope::kGlobal,
                                               hal::kSystemObject);
        if (!id || *id == 0) return {};
        const auto info = AudioSystem::deviceInfo(*id);
        // An id whose record cannot be read also gives an empty UID, matching the "unknown" case.
        return info ? info->uid : std::string{};
    }
};

class IsolatedSystemAudio final : public SystemAudioAccess {
public:
    std::vector<AudioDeviceInfo> enumerate() override { return {}; }
    std::optional<AudioDeviceInfo> deviceInfo(std::uint32_t) override { return std::nullopt; }
    std::optional<bool> outputHardwareMute(std::uint32_t) override { return std::nullopt; }
    // A default-constructed change stands for nothing being applied.
    AudioSystem::HardwareMuteChange setOutputHardwareMute(std::uint32_t, bool) override { return {}; }
    std::string defaultOutputUID() override { return {}; }
};

}  // namespace

// "?" is the unreadable UID and names no device.
bool isUsableDeviceUID(const std::string& uid) { return !uid.empty() && uid != "?"; }

std::shared_ptr<SystemAudioAccess> SystemAudioAccess::live() { return std::make_shared<LiveSystemAudio>(); }
std::shared_ptr<SystemAudioAccess> SystemAudioAccess::isolated() { return std::make_shared<IsolatedSystemAudio>(); }

// Two unusable UIDs never match: both "?" or both empty give false.
bool isSameUsableDevice(const std::string& systemOutputUID, const std::string& deviceUID) {
    return isUsableDeviceUID(systemOutputUID) && isUsableDeviceUID(deviceUID) && systemOutputUID == deviceUID;
}

}  // namespace zevro
