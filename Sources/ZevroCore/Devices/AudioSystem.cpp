/*
 * Wraps hardware-layer property reads and writes: the device id list, string and scalar
 * properties, channel counts from the stream configuration, transport type and output mute.
 * Enumeration reads the id list once and then builds one AudioDeviceInfo per id. Each builder
 * clamps error codes and fills "?" for missing strings.
 */
#include "ZevroCore/Devices/AudioSystem.h"

#include <algorithm>
#include <limits>

#include "Platform/Foundation/SystemLog.h"

namespace zevro {
namespace {

namespace hal = platform::hal;
using hal::AudioHardware;

constexpr hal::PropertyAddress kDeviceList{hal::selector::kDevices, hal::scope::kGlobal, hal::kElementMain};

// complete tells a full read apart from a failed or partial one; ids may be non-empty either way.
struct DeviceList {
    std::vector<std::uint32_t> ids;
    bool complete = false;
};

DeviceList readDeviceList() {
    std::uint32_t size = 0;
    // A failed size query, or a size that is not whole 32-bit ids, gives an empty, incomplete
    // list. A size of 0 gives an empty, complete list.
    if (AudioHardware::getPropertyDataSize(hal::kSystemObject, kDeviceList, size) != 0 || size % 4 != 0) {
        return {{}, false};
    }
    if (size == 0) return {{}, true};
    std::vector<std::uint32_t> slots(size / 4, 0);
    std::uint32_t returned = size;
    const auto status = AudioHardware::getPropertyData(hal::kSystemObject, kDeviceList, returned, slots.data());
    DeviceList list;
    for (const auto id : slots) {
        if (id != hal::kObjectUnknown) list.ids.push_back(id);
    }
    // A list that shrank between the two calls is still whole; a 0 inside
    // what came back, or a failed read, is not.
    list.complete = status == 0 && returned <= size && returned == 4 * list.ids.size();
    return list;
}

std::optional<std::string> readString(std::uint32_t id, std::uint32_t selector) {
    const hal::PropertyAddress address{selector, hal::scope::kGlobal, hal::kElementMain};
    std::uint32_t size = 0;
    // A missing or zero-sized property, or a failed string read, gives nullopt.
    if (AudioHardware::getPropertyDataSize(id, address, size) != 0 || size == 0) return std::nullopt;
    std::optional<std::string> value;
    if (AudioHardware::getPropertyString(id, address, std::nullopt, value) != 0) return std::nullopt;
    return value;
}

// Negative channel error codes become 0 and missing strings become "?", so every id yields a full
// record.
AudioDeviceInfo makeDeviceInfo(std::uint32_t id) {
    return AudioDeviceInfo{id,
                           readString(id, hal::selector::kDeviceUID).value_or("?"),
                           readString(id, hal::selector::kName).value_or("?"),
                           std::max(0, AudioSystem::channelCount(id, hal::scope::kInput)),
                           std::max(0, AudioSystem::channelCount(id, hal::scope::kOutput))};
}

hal::PropertyAddress muteAddress(std::uint32_t element) {
    return {hal::selector::kMute, hal::scope::kOutput, element};
}

}  // namespace

// Devices are still built when the list is incomplete; the flag only travels alongside them.
AudioSystem::EnumerationSnapshot AudioSystem::enumerationSnapshot() {
    const auto list = readDeviceList();
    EnumerationSnapshot snapshot;
    snapshot.complete = list.complete;
    for (const auto id : list.ids) snapshot.devices.push_back(makeDeviceInfo(id));
    return snapshot;
}

std::vector<AudioDeviceInfo> AudioSystem::enumerate() { return enumerationSnapshot().devices; }

std::vector<std::uint32_t> AudioSystem::allDeviceIDs() { return readDeviceList().ids; }

// Always holds a value: an id whose reads fail yields "?" strings and zero channels.
std::optional<AudioDeviceInfo> AudioSystem::deviceInfo(std::uint32_t id) { return makeDeviceInfo(id); }

// Takes a fresh enumeration on each call and returns the first match in list order.
std::optional<AudioDeviceInfo> AudioSystem::first(const std::function<bool(const AudioDeviceInfo&)>& matching) {
    for (auto& device : enumerate()) {
        if (matching(device)) return device;
    }
    return std::nullopt;
}

// Returns -1 when the size is unreadable or zero, and -2 when the read fails. Otherwise it counts
// channels over the bytes actually returned, capped at the largest int.
int AudioSystem::channelCount(std::uint32_t id, std::uint32_t scope) {
    const hal::PropertyAddress address{hal::selector::kStreamConfiguration, scope, hal::kElementMain};
    std::uint32_t size = 0;
    if (AudioHardware::getPropertyDataSize(id, address, size) != 0 || size == 0) return -1;
    std::vector<std::uint8_t> bytes(size, 0);
    std::uint32_t returned = size;
    if (AudioHardware::getPropertyData(id, address, returned, bytes.data()) != 0) return -2;
    const auto total = hal::buffer_list::totalChannels(bytes.data(), std::min(returned, size));
    return static_cast<int>(std::min<std::int64_t>(total, std::numeric_limits<int>::max()));
}

bool AudioSystem::isVirtualOrAggregate(std::uint32_t id) {
    // A transport that cannot be read counts as physical. Unknown also counts as physical and is
    // logged.
    const auto transport = getUInt32(hal::selector::kTransportType, hal::scope::kGlobal, id);
    if (!transport) return false;
    if (*transport == hal::transport::kVirtual || *transport == hal::transport::kAggregate) return true;
    if (*transport == hal::transport::kUnknown) {
        platform::systemLog("[AudioSystem] device " + std::to_string(id) +
                            " reports Unknown transport — treated as physical");
    }
    return false;
}

std::optional<double> AudioSystem::getFloat64(std::uint32_t selector, std::uint32_t scope, std::uint32_t id) {
    return getScalar<double>(selector, scope, id);
}

std::optional<std::uint32_t> AudioSystem::getUInt32(std::uint32_t selector, std::uint32_t scope, std::uint32_t id) {
    return getScalar<std::uint32_t>(selector, scope, id);
}

std::optional<std::string> AudioSystem::getString(std::uint32_t selector, std::uint32_t id) {
    return readString(id, selector);
}

std::vector<std::uint32_t> AudioSystem::muteElements(std::uint32_t id) {
    // A main-element mute covers the whole device. Otherwise elements 1 to the channel count are
    // probed, and element 1 is probed even when the count is 0 or an error.
    if (AudioHardware::hasProperty(id, muteAddress(hal::kElementMain))) return {hal::kElementMain};
    std::vector<std::uint32_t> elements;
    const int channels = channelCount(id, hal::scope::kOutput);
    const std::uint32_t last = static_cast<std::uint32_t>(std::max(channels, 1));
    for (std::uint32_t element = 1; element <= last; ++element) {
        if (AudioHardware::hasProperty(id, muteAddress(element))) elements.push_back(element);
    }
    return elements;
}

std::optional<bool> AudioSystem::outputHardwareMute(std::uint32_t id) {
    const auto elements = muteElements(id);
    // nullopt means no mute control was found; true means at least one element reads as muted.
    if (elements.empty()) return std::nullopt;
    bool muted = false;
    for (const auto element : elements) {
        // An element that cannot be read counts as not muted.
        if (readScalar<std::uint32_t>(id, muteAddress(element)).value_or(0) != 0) muted = true;
    }
    return muted;
}

AudioSystem::HardwareMuteChange AudioSystem::setOutputHardwareMute(std::uint32_t id, bool muted) {
    HardwareMuteChange result;
    for (const auto element : muteElements(id)) {
        const auto address = muteAddress(element);
        const auto current = readScalar<std::uint32_t>(id, address);
        // Skips elements that cannot be read, are already in the requested state, or are not
        // settable.
        if (!current || (*current != 0) == muted) continue;
        bool settable = false;
        if (AudioHardware::isPropertySettable(id, address, settable) != 0 || !settable) continue;
        const std::uint32_t value = muted ? 1 : 0;
        const auto status = AudioHardware::setPropertyData(id, address, sizeof value, &value);
        if (status == 0) {
            result.changed.push_back(element);
        } else if (result.status == 0) {
            result.status = status;
        }
    }
    return result;
}

}  // namespace zevro
