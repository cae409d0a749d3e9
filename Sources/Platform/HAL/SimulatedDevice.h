#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/HAL/HALTypes.h"

namespace zevro::platform::hal {

/// One selectable clock source of a simulated device.
struct SimulatedClockSource {
    std::uint32_t id = 0;
    /// Absent: asking for the name fails.
    std::optional<std::string> name;
    bool operator==(const SimulatedClockSource&) const = default;
};

/// Where a device's output mute control sits.
enum class MuteControl { none, main, perChannel };
std::string_view toString(MuteControl control);
std::optional<MuteControl> muteControlFromString(std::string_view text);

/// The description of one simulated device. Every value the engine reads is
/// here; absent values are properties the device does not have.
struct SimulatedDevice {
    ObjectID id = 0;
    std::optional<std::string> uid;
    std::optional<std::string> name;
    std::uint32_t transportType = transport::kUSB;
    /// Channels of each stream buffer, per direction.
    std::vector<std::uint32_t> inputStreams;
    std::vector<std::uint32_t> outputStreams;

    std::optional<double> nominalSampleRate;
    bool rateSettable = true;
    std::vector<ValueRange> availableSampleRates;

    std::optional<std::uint32_t> bufferFrameSize;
    bool bufferSettable = true;
    std::optional<ValueRange> bufferFrameSizeRange;

    std::vector<SimulatedClockSource> clockSources;
    /// The current clock source property; a device may report more than one
    /// value (the first counts). Empty: the device has no such property.
    std::vector<std::uint32_t> clockSource;
    bool clockSourceSettable = true;

    std::optional<std::uint32_t> inputLatency;
    std::optional<std::uint32_t> outputLatency;
    std::optional<std::uint32_t> inputSafetyOffset;
    std::optional<std::uint32_t> outputSafetyOffset;

    MuteControl outputMute = MuteControl::none;
    bool muteSettable = true;
    bool outputMuted = false;

    std::optional<StreamFormat> nativeInputFormat;

    bool operator==(const SimulatedDevice&) const = default;
};

/// JSON fixtures. Four-character codes (transport, format id) are written as
/// their four characters. Decoding throws platform::JsonShapeError.
void from_json(const nlohmann::json& j, SimulatedClockSource& source);
void from_json(const nlohmann::json& j, SimulatedDevice& device);

}  // namespace zevro::platform::hal
