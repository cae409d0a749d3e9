#pragma once

#include <cstdint>
#include <cstring>

#include "Platform/AudioUnits/AudioUnitTypes.h"

namespace zevro::platform {

/// Where a property or parameter lives on a unit.
enum class AudioUnitScope : std::uint32_t { global = 0, input = 1, output = 2 };

using AudioUnitPropertyID = std::uint32_t;
using AudioUnitParameterID = std::uint32_t;

/// Property identifiers every unit shares (values as the platform numbers them).
inline constexpr AudioUnitPropertyID kAudioUnitPropertyReverbRoomType = 10;      // u32
inline constexpr AudioUnitPropertyID kAudioUnitPropertyLatency = 12;             // f64 seconds, read only
inline constexpr AudioUnitPropertyID kAudioUnitPropertyMaximumFramesPerSlice = 14;  // u32
inline constexpr AudioUnitPropertyID kAudioUnitPropertyAudioChannelLayout = 19;  // AudioChannelLayoutHeader
inline constexpr AudioUnitPropertyID kAudioUnitPropertySetRenderCallback = 23;   // PullInput
inline constexpr AudioUnitPropertyID kAudioUnitPropertyPresentPreset = 36;       // AudioUnitPreset

/// The render action flag a unit sets when its output is silence.
inline constexpr RenderActionFlags kRenderActionOutputIsSilence = 16;

/// A factory preset by number (units of this layer keep no preset names).
struct AudioUnitPreset {
    std::int32_t presetNumber = 0;
};

/// A channel layout given by tag alone: no bitmap, no channel descriptions.
struct AudioChannelLayoutHeader {
    std::uint32_t tag = 0;
    std::uint32_t bitmap = 0;
    std::uint32_t descriptionCount = 0;
};

/// The low 16 bits of a layout tag count its channels.
constexpr std::uint32_t channelCountOfLayoutTag(std::uint32_t tag) { return tag & 0xFFFF; }

/// Reads a property value of exactly `sizeof(T)` bytes.
template <typename T>
AudioUnitStatus readPropertyBytes(const void* data, std::uint32_t size, T& value) {
    if (data == nullptr || size != sizeof(T)) return kAudioUnitStatusInvalidPropertyValue;
    std::memcpy(&value, data, sizeof(T));
    return 0;
}

/// Writes a property value into a caller buffer of `size` bytes and reports
/// the bytes written in `size`.
template <typename T>
AudioUnitStatus writePropertyBytes(const T& value, void* data, std::uint32_t& size) {
    if (data == nullptr || size < sizeof(T)) return kAudioUnitStatusInvalidPropertyValue;
    std::memcpy(data, &value, sizeof(T));
    size = sizeof(T);
    return 0;
}

}  // namespace zevro::platform
