/*
 * Reaches the companion audio driver through the hardware layer: each read or write first finds
 * the driver's plug-in object from its bundle identifier, then reads or sets one custom property
 * carrying a binary property list. Reads are parsed and checked into a snapshot, rejecting any
 * shape outside the expected version, limits and name prefixes, and writes serialize a command
 * dictionary. Each failure shown here surfaces as VirtualDeviceError.
 */
#include "ZevroMonitorApp/Settings/VirtualDeviceAccess.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "Platform/Foundation/FourCharCode.h"
#include "Platform/HAL/AudioHardware.h"
#include "ZevroMonitorApp/Settings/VirtualDeviceError.h"

namespace zevro {
namespace {

namespace hal = platform::hal;
using platform::PropertyListValue;

constexpr std::string_view kDriverBundleID = "com.parvell.fento.audio";
constexpr hal::PropertyAddress kBundleIDTranslation{hal::selector::kTranslateBundleIDToPlugIn, hal::scope::kGlobal,
                                                    hal::kElementMain};
constexpr hal::PropertyAddress kDeviceManagement{platform::fourCC("fvdm"), hal::scope::kGlobal, hal::kElementMain};
// Upper bounds checked by snapshotFromResponse: channels per device and the device limit the
// driver reports.
constexpr std::int64_t kMostChannels = 64;
constexpr std::int64_t kMostDevices = 64;

[[noreturn]] void invalidResponse() { throw VirtualDeviceError(VirtualDeviceError::Case::invalidResponse); }

// The bundle identifier's bytes go in as the qualifier; a failing status, a short answer, an
// unknown object or a plug-in lacking the device-management property all throw driverRequired.
hal::ObjectID findPlugIn() {
    hal::ObjectID plugIn = hal::kObjectUnknown;
    std::uint32_t size = sizeof plugIn;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(kDriverBundleID.data());
    const hal::Status status = hal::AudioHardware::getQualifiedPropertyData(
        hal::kSystemObject, kBundleIDTranslation, {bytes, kDriverBundleID.size()}, size, &plugIn);
    if (status != hal::status::kNoError || size != sizeof plugIn || plugIn == hal::kObjectUnknown ||
        !hal::AudioHardware::hasProperty(plugIn, kDeviceManagement)) {
        throw VirtualDeviceError(VirtualDeviceError::Case::driverRequired);
    }
    return plugIn;
}

// Lookup helpers: `member` gives null for a missing key, while `integer` and `text` also throw
// invalidResponse when the value has another type, so callers need no checks of their own.
const PropertyListValue* member(const PropertyListValue::Dictionary& dictionary, const std::string& key) {
    const auto found = dictionary.find(key);
    return found == dictionary.end() ? nullptr : &found->second;
}

std::int64_t integer(const PropertyListValue::Dictionary& dictionary, const std::string& key) {
    const auto* value = member(dictionary, key);
    const auto* number = value ? std::get_if<std::int64_t>(&value->value) : nullptr;
    if (!number) invalidResponse();
    return *number;
}

const std::string& text(const PropertyListValue::Dictionary& dictionary, const std::string& key) {
    const auto* value = member(dictionary, key);
    const auto* string = value ? std::get_if<std::string>(&value->value) : nullptr;
    if (!string) invalidResponse();
    return *string;
}

// Two calls: the property's size first, then its data into a buffer of that size; a zero size
// counts as an invalid answer.
VirtualDeviceSnapshot readLive() {
    const hal::ObjectID plugIn = findPlugIn();
    std::uint32_t size = 0;
    if (hal::AudioHardware::getPropertyDataSize(plugIn, kDeviceManagement, size) != hal::status::kNoError ||
        size == 0) {
        invalidResponse();
    }
    platform::Bytes bytes(size);
    if (hal::AudioHardware::getPropertyData(plugIn, kDeviceManagement, size, bytes.data()) !=
        hal::status::kNoError) {
        invalidResponse();
    }
    // The call may shrink `size` to the bytes it actually wrote; trimming keeps the unused tail of
    // the buffer out of the parse.
    bytes.resize(size);
    const auto parsed = platform::PropertyList::read(bytes);
    if (!parsed.ok()) invalidResponse();
    return VirtualDeviceAccess::snapshotFromResponse(parsed.value());
}

// The command is encoded as a binary property list and set on the property; a nonzero status
// throws `failed` carrying that status.
void writeLive(const VirtualDeviceCommand& command) {
    const hal::ObjectID plugIn = findPlugIn();
    const platform::Bytes bytes = platform::PropertyList::writeBinary(command.dictionary());
    const hal::Status status = hal::AudioHardware::setPropertyData(
        plugIn, kDeviceManagement, static_cast<std::uint32_t>(bytes.size()), bytes.data());
    if (status != hal::status::kNoError) throw VirtualDeviceError::failed(status);
}

}  // namespace

VirtualDeviceAccess VirtualDeviceAccess::live() { return {readLive, writeLive}; }

VirtualDeviceSnapshot VirtualDeviceAccess::snapshotFromResponse(const PropertyListValue& response) {
    const auto* root = response.dictionary();
    if (!root) invalidResponse();
    // Checks run in order: root a dictionary, version exactly 1, devices an array, then a limit
    // from 1 to 64 not below the list's length, so a limit of 4 with 5 devices is rejected.
    if (integer(*root, "version") != 1) invalidResponse();
    const auto* devicesValue = member(*root, "devices");
    const auto* devices = devicesValue ? std::get_if<PropertyListValue::Array>(&devicesValue->value) : nullptr;
    if (!devices) invalidResponse();
    const std::int64_t maximum = integer(*root, "maximumDevices");
    if (maximum < 1 || maximum > kMostDevices || maximum < static_cast<std::int64_t>(devices->size())) {
        invalidResponse();
    }
    VirtualDeviceSnapshot snapshot;
    snapshot.maximum = maximum;
    for (const auto& entry : *devices) {
        const auto* device = entry.dictionary();
        if (!device) invalidResponse();
        VirtualDeviceRecord record;
        record.uid = text(*device, "uid");
        record.name = text(*device, "name");
        record.channels = integer(*device, "channels");
        if (!record.uid.starts_with("FENTO") || !record.name.starts_with("FENTO ") || record.channels < 1 ||
            record.channels > kMostChannels) {
            invalidResponse();
        }
        // The in-use flag is optional: missing or not a bool reads false instead of failing the
        // parse.
        const auto* inUse = member(*device, "inUse");
        const auto* flag = inUse ? std::get_if<bool>(&inUse->value) : nullptr;
        record.inUse = flag && *flag;
        snapshot.records.push_back(std::move(record));
    }
    return snapshot;
}

}  // namespace zevro
