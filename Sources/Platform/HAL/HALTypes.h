#pragma once

#include <compare>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Platform/Foundation/FourCharCode.h"

namespace zevro::platform::hal {

/// Audio objects are named by 32-bit ids: 0 is no object, 1 the system object
/// that holds the device list and the default devices.
using ObjectID = std::uint32_t;
/// Every call answers a status; 0 is success.
using Status = std::int32_t;

inline constexpr ObjectID kObjectUnknown = 0;
inline constexpr ObjectID kSystemObject = 1;

/// A property is addressed by selector, scope and element, the first two as
/// four-character codes. Element 0 is the main element.
struct PropertyAddress {
    std::uint32_t selector = 0;
    std::uint32_t scope = 0;
    std::uint32_t element = 0;

    auto operator<=>(const PropertyAddress&) const = default;
};

namespace scope {
inline constexpr std::uint32_t kGlobal = fourCC("glob");
inline constexpr std::uint32_t kInput = fourCC("inpt");
inline constexpr std::uint32_t kOutput = fourCC("outp");
}  // namespace scope

inline constexpr std::uint32_t kElementMain = 0;

namespace selector {
// System object.
inline constexpr std::uint32_t kDevices = fourCC("dev#");
inline constexpr std::uint32_t kDefaultOutputDevice = fourCC("dOut");
inline constexpr std::uint32_t kDefaultInputDevice = fourCC("dIn ");
/// Translation of a bundle identifier (the qualifier, as UTF-8 text) to the
/// id of the plug-in object it names: u32, 0 when no plug-in has it.
inline constexpr std::uint32_t kTranslateBundleIDToPlugIn = fourCC("bidp");
// Devices.
inline constexpr std::uint32_t kDeviceUID = fourCC("uid ");
inline constexpr std::uint32_t kName = fourCC("lnam");
inline constexpr std::uint32_t kStreamConfiguration = fourCC("slay");
/// Text: the UIDs of an aggregate's members in order, one per line.
inline constexpr std::uint32_t kFullSubDeviceList = fourCC("grup");
inline constexpr std::uint32_t kTransportType = fourCC("tran");
inline constexpr std::uint32_t kMute = fourCC("mute");
inline constexpr std::uint32_t kNominalSampleRate = fourCC("nsrt");
inline constexpr std::uint32_t kAvailableNominalSampleRates = fourCC("nsr#");
inline constexpr std::uint32_t kBufferFrameSize = fourCC("fsiz");
inline constexpr std::uint32_t kBufferFrameSizeRange = fourCC("fsz#");
inline constexpr std::uint32_t kClockSource = fourCC("csrc");
inline constexpr std::uint32_t kClockSources = fourCC("csc#");
inline constexpr std::uint32_t kClockSourceName = fourCC("lcsn");
inline constexpr std::uint32_t kLatency = fourCC("ltnc");
inline constexpr std::uint32_t kSafetyOffset = fourCC("saft");
inline constexpr std::uint32_t kStreamFormat = fourCC("sfmt");
/// u32: 1 while the device's I/O cycle runs.
inline constexpr std::uint32_t kDeviceIsRunning = fourCC("goin");
/// u32: the times the device ran out (xrun) and was restarted since it was
/// first opened; its listeners hear of every one.
inline constexpr std::uint32_t kProcessorOverload = fourCC("over");
}  // namespace selector

namespace transport {
inline constexpr std::uint32_t kUnknown = 0;
inline constexpr std::uint32_t kBuiltIn = fourCC("bltn");
inline constexpr std::uint32_t kUSB = fourCC("usb ");
inline constexpr std::uint32_t kPCI = fourCC("pci ");
inline constexpr std::uint32_t kVirtual = fourCC("virt");
inline constexpr std::uint32_t kAggregate = fourCC("grup");
}  // namespace transport

namespace status {
inline constexpr Status kNoError = 0;
inline constexpr Status kParameterError = -50;
inline constexpr Status kIllegalOperation = static_cast<Status>(fourCC("nope"));
inline constexpr Status kUnknownProperty = static_cast<Status>(fourCC("who?"));
inline constexpr Status kBadObject = static_cast<Status>(fourCC("!obj"));
inline constexpr Status kBadPropertySize = static_cast<Status>(fourCC("!siz"));
inline constexpr Status kUnsupportedOperation = static_cast<Status>(fourCC("unop"));
/// The hardware refused or failed a request it otherwise supports.
inline constexpr Status kHardwareError = static_cast<Status>(fourCC("what"));
}  // namespace status

/// A closed range of values, 16 bytes: the shape of rate and buffer ranges.
struct ValueRange {
    double minimum = 0;
    double maximum = 0;
    bool operator==(const ValueRange&) const = default;
};
static_assert(sizeof(ValueRange) == 16);

/// The 40-byte description of a stream's native sample format.
struct StreamFormat {
    double sampleRate = 0;
    std::uint32_t formatID = 0;
    std::uint32_t formatFlags = 0;
    std::uint32_t bytesPerPacket = 0;
    std::uint32_t framesPerPacket = 0;
    std::uint32_t bytesPerFrame = 0;
    std::uint32_t channelsPerFrame = 0;
    std::uint32_t bitsPerChannel = 0;
    std::uint32_t reserved = 0;
    bool operator==(const StreamFormat&) const = default;
};
static_assert(sizeof(StreamFormat) == 40);

/// A stream configuration is a buffer list: a 32-bit buffer count followed by
/// the channel count of each buffer, all 32-bit.
namespace buffer_list {

inline std::vector<std::uint8_t> encode(const std::vector<std::uint32_t>& channelsPerBuffer) {
    std::vector<std::uint32_t> words;
    words.reserve(channelsPerBuffer.size() + 1);
    words.push_back(static_cast<std::uint32_t>(channelsPerBuffer.size()));
    words.insert(words.end(), channelsPerBuffer.begin(), channelsPerBuffer.end());
    std::vector<std::uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

/// Sum of the channels of all buffers that fit in `size` bytes.
inline std::int64_t totalChannels(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    std::uint32_t count = 0;
    std::memcpy(&count, data, 4);
    std::int64_t total = 0;
    for (std::size_t i = 0; i < count && 4 + (i + 1) * 4 <= size; ++i) {
        std::uint32_t channels = 0;
        std::memcpy(&channels, data + 4 + i * 4, 4);
        total += channels;
    }
    return total;
}

}  // namespace buffer_list

/// One stream's samples of one I/O cycle: interleaved 32-bit floats,
/// frames × `channels`.
struct IOBuffer {
    std::uint32_t channels = 0;
    float* data = nullptr;
};

/// The streams of one direction, in the order of the stream configuration.
struct IOBufferList {
    static constexpr std::uint32_t kCapacity = 64;
    std::uint32_t count = 0;
    IOBuffer buffers[kCapacity];
};

/// What a device hands its I/O clients once per buffer period.
struct IOCycle {
    ObjectID device = kObjectUnknown;
    /// Device frame index of the cycle's first frame.
    double sampleTime = 0;
    double sampleRate = 0;
    std::uint32_t frames = 0;
    const IOBufferList* input = nullptr;
    /// Zeroed before the call; what the client writes is played.
    IOBufferList* output = nullptr;
};

/// Called on the device's I/O thread: real-time, never allocates or waits.
using IOProc = void (*)(void* context, const IOCycle& cycle);
/// Called by a manually stepped clock after each cycle, on the stepping
/// thread and outside the real-time section, so the client can finish the
/// work the cycle handed to its other threads before the next one. A
/// real-time clock never calls it.
using IOSettle = void (*)(void* context);

/// A registered I/O client. The backend keeps `context` alive for as long as
/// it may still call either function.
struct IOClient {
    IOProc proc = nullptr;
    IOSettle settle = nullptr;
    std::shared_ptr<void> context;
};

/// Names one registered I/O client; 0 is never handed out.
using IOProcID = std::uint64_t;

}  // namespace zevro::platform::hal
