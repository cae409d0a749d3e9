#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ZevroCore/Devices/AudioDeviceInfo.h"
#include "ZevroMonitorApp/Model/OutputBus.h"
#include "ZevroMonitorApp/Model/Rovoruv.h"

namespace zevro {

/// Validation of one cue target edit against the output bus and the present
/// devices, and the free channels of an interface. Pure: nothing is changed.
namespace CueTargetRouting {

/// At most this many outputs in the bus, and cue targets in one mix.
inline constexpr std::size_t kMaximumOutputs = 17;
inline constexpr std::size_t kMaximumTargetsPerMix = 16;
/// Channels are used up to 63 even on wider interfaces.
inline constexpr int kChannelLimit = 64;

struct Draft {
    /// None for a new target.
    std::optional<std::string> targetID;
    /// Zero-based: 0 cue A to 3 cue D.
    int cue = 0;
    std::string name;
    std::string deviceUID;
    int left = 0;
    int right = 1;

    bool operator==(const Draft&) const = default;
};

enum class Failure {
    invalidCue,
    invalidName,
    targetMissing,
    locked,
    deviceUnavailable,
    invalidChannels,
    channelInUse,
    targetLimit,
};

/// The operator message of a failure.
std::string_view description(Failure failure);

/// The finished target (not stored) or the first rule the edit breaks.
std::variant<Rovoruv, Failure> apply(const Draft& draft, const OutputBus& bus, const std::vector<AudioDeviceInfo>& devices);

/// Channels 0 up to min(width, 64) - 1 of the interface that no output other
/// than `ignoringID` uses, ascending; empty for an unknown or duplicated UID
/// or an interface narrower than two channels.
std::vector<int> freeChannels(std::string_view deviceUID, const OutputBus& bus,
                              const std::vector<AudioDeviceInfo>& devices,
                              const std::optional<std::string>& ignoringID);

}  // namespace CueTargetRouting
}  // namespace zevro
