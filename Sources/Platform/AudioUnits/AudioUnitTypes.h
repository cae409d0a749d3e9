#pragma once

#include <cstdint>

namespace zevro::platform {

/// Status of an effect-unit call; 0 is success.
using AudioUnitStatus = std::int32_t;

/// Statuses the effect-unit layer and its hosts exchange.
inline constexpr AudioUnitStatus kAudioUnitStatusFormatNotSupported = -10868;
inline constexpr AudioUnitStatus kAudioUnitStatusInvalidElement = -10877;
inline constexpr AudioUnitStatus kAudioUnitStatusUninitialized = -10867;
inline constexpr AudioUnitStatus kAudioUnitStatusCannotDoInCurrentContext = -10863;
inline constexpr AudioUnitStatus kAudioUnitStatusFailedInitialization = -10875;
inline constexpr AudioUnitStatus kAudioUnitStatusTooManyFramesToProcess = -10874;
inline constexpr AudioUnitStatus kAudioUnitStatusInvalidProperty = -10879;
inline constexpr AudioUnitStatus kAudioUnitStatusInvalidParameter = -10878;
inline constexpr AudioUnitStatus kAudioUnitStatusInvalidScope = -10866;
inline constexpr AudioUnitStatus kAudioUnitStatusPropertyNotWritable = -10865;
inline constexpr AudioUnitStatus kAudioUnitStatusInvalidPropertyValue = -10851;
inline constexpr AudioUnitStatus kAudioUnitStatusInitialized = -10849;

/// Component flags of a registered effect component.
inline constexpr std::uint32_t kComponentFlagVersion3 = 4;
inline constexpr std::uint32_t kComponentFlagRequiresAsyncInstantiation = 8;

/// Lookup key of an effect component: three four-character codes plus flags.
struct ComponentDescription {
    std::uint32_t componentType = 0;
    std::uint32_t componentSubType = 0;
    std::uint32_t componentManufacturer = 0;
    std::uint32_t componentFlags = 0;
    std::uint32_t componentFlagsMask = 0;

    bool operator==(const ComponentDescription&) const = default;
};

/// The standard bus format: deinterleaved 32-bit float at a rate.
struct StreamFormat {
    double sampleRate = 0;
    std::uint32_t channelCount = 0;

    bool operator==(const StreamFormat&) const = default;
};

/// One plane of samples handed across the render entry.
struct SampleBuffer {
    std::uint32_t channelCount = 0;
    std::uint32_t byteSize = 0;
    void* data = nullptr;
};

/// A fixed-capacity buffer list, so render calls never allocate.
struct SampleBufferList {
    static constexpr std::uint32_t kCapacity = 64;
    std::uint32_t bufferCount = 0;
    SampleBuffer buffers[kCapacity];
};

/// Time stamp of a render call; only the sample time is used.
struct RenderTimeStamp {
    static constexpr std::uint32_t kSampleTimeValid = 1;
    double sampleTime = 0;
    std::uint32_t flags = 0;
};

using RenderActionFlags = std::uint32_t;

/// The input provider of a render call: fills `input` for `frames` frames of
/// bus `bus` (usually by pointing its buffers at the host's planes).
struct PullInput {
    using Function = AudioUnitStatus (*)(void* context, RenderActionFlags* flags, const RenderTimeStamp& timeStamp,
                                         std::uint32_t frames, int bus, SampleBufferList& input);
    Function function = nullptr;
    void* context = nullptr;
};

/// A latency observer: called with `prior` true before the latency changes
/// and false after it, on whatever thread the unit changes it.
struct LatencyObserver {
    using Function = void (*)(void* context, bool prior);
    Function function = nullptr;
    void* context = nullptr;
};

}  // namespace zevro::platform
