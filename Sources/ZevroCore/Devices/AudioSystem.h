#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/HAL/AudioHardware.h"
#include "Platform/HAL/HALTypes.h"
#include "ZevroCore/Devices/AudioDeviceInfo.h"

namespace zevro {

/// The engine's gateway to the audio hardware for device lists and single
/// property reads. Stateless: every call asks the hardware afresh and never
/// throws; what cannot be read becomes a placeholder or an absent value.
/// Blocking and allocating: never call it from an audio thread.
class AudioSystem {
public:
    /// The devices in the hardware's order, and whether the list was read
    /// without any sign of inconsistency.
    struct EnumerationSnapshot {
        std::vector<AudioDeviceInfo> devices;
        bool complete = true;
        bool operator==(const EnumerationSnapshot&) const = default;
    };

    /// The outcome of setting the hardware output mute.
    struct HardwareMuteChange {
        std::vector<std::uint32_t> changed;  // mute elements whose value was changed
        std::int32_t status = 0;             // 0 or the first failing status
        bool operator==(const HardwareMuteChange&) const = default;
    };

    static EnumerationSnapshot enumerationSnapshot();
    static std::vector<AudioDeviceInfo> enumerate();
    static std::vector<std::uint32_t> allDeviceIDs();
    /// Always present: "?" and 0 placeholders for what cannot be read.
    static std::optional<AudioDeviceInfo> deviceInfo(std::uint32_t id);
    static std::optional<AudioDeviceInfo> first(const std::function<bool(const AudioDeviceInfo&)>& matching);

    /// Total channels of the scope's streams; −1 when the size query fails or
    /// answers 0, −2 when the read fails.
    static int channelCount(std::uint32_t id, std::uint32_t scope);
    static bool isVirtualOrAggregate(std::uint32_t id);

    template <typename T>
    static std::optional<T> getScalar(std::uint32_t selector, std::uint32_t scope, std::uint32_t id) {
        return readScalar<T>(id, {selector, scope, platform::hal::kElementMain});
    }
    static std::optional<double> getFloat64(std::uint32_t selector, std::uint32_t scope, std::uint32_t id);
    static std::optional<std::uint32_t> getUInt32(std::uint32_t selector, std::uint32_t scope, std::uint32_t id);
    /// A string property in the global scope.
    static std::optional<std::string> getString(std::uint32_t selector, std::uint32_t id);

    /// Absent when the device has no output mute control.
    static std::optional<bool> outputHardwareMute(std::uint32_t id);
    static HardwareMuteChange setOutputHardwareMute(std::uint32_t id, bool muted);

private:
    template <typename T>
    static std::optional<T> readScalar(std::uint32_t id, const platform::hal::PropertyAddress& address) {
        using platform::hal::AudioHardware;
        std::uint32_t size = 0;
        if (AudioHardware::getPropertyDataSize(id, address, size) != 0 || size < sizeof(T)) return std::nullopt;
        T value{};
        std::uint32_t ioSize = sizeof(T);
        if (AudioHardware::getPropertyData(id, address, ioSize, &value) != 0) return std::nullopt;
        return value;
    }
    static std::vector<std::uint32_t> muteElements(std::uint32_t id);
};

}  // namespace zevro
