#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZevroCore/Devices/AudioDeviceInfo.h"
#include "ZevroMonitorApp/Model/SpeakerLayout.h"

namespace zevro {

/// Small lookups every planner makes the same way.
namespace PlannerLookups {

/// The named layout, or the stereo fallback "2.0" for a name without one.
SpeakerLayout layoutOrStereo(std::string_view name);
/// Index of the first speaker labelled exactly `label`.
std::optional<std::size_t> firstLabelled(const SpeakerLayout& layout, std::string_view label);
/// Entry `index` of a channel map, none beyond its end.
std::optional<std::int64_t> entry(const std::vector<std::int64_t>& map, std::size_t index);

/// A UID that names a device: none for an absent, empty or "?" UID.
std::optional<std::string> trueUID(const std::optional<std::string>& uid);
std::size_t countWithUID(const std::vector<AudioDeviceInfo>& devices, std::string_view uid);
const AudioDeviceInfo* firstWithUID(const std::vector<AudioDeviceInfo>& devices, std::string_view uid);

}  // namespace PlannerLookups
}  // namespace zevro
