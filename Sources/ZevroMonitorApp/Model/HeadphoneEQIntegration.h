#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "ZevroMonitorApp/Model/HeadphoneEQAvailability.h"

namespace zevro {

struct Rovoruv;

/// The availability rules of headphone correction.
namespace HeadphoneEQIntegration {

/// Speaker indices of "L" and "R" in a known two-speaker layout; none otherwise.
std::optional<std::pair<std::size_t, std::size_t>> stereoIndices(const Rovoruv& monitor);

/// Available only for a main output of a known two-speaker layout whose L and
/// R channels are distinct, within 0...63, below the device channel count
/// when one is given, and not among the cue channels.
HeadphoneEQAvailability availability(const Rovoruv* monitor, const std::set<std::int64_t>& cueChannels,
                                     std::optional<std::int64_t> deviceChannelCount);

}  // namespace HeadphoneEQIntegration
}  // namespace zevro
