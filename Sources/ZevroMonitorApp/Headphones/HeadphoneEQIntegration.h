#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ZevroCore/DSP/HeadphoneEQConfig.h"
#include "ZevroMonitorApp/Headphones/HeadphoneEQAvailability.h"
#include "ZevroMonitorApp/Headphones/HeadphoneEQUIState.h"
#include "ZevroMonitorApp/Model/Rovoruv.h"

namespace zevro {

/// The rules deciding whether and where headphone correction runs on an
/// output, and what the engine and the user are told. Pure functions.
namespace HeadphoneEQIntegration {

/// Device channels of the cue outputs' left and right speakers.
std::set<std::int64_t> cueChannels(const std::vector<Rovoruv>& monitors);

/// Speaker indices of L and R in a two-speaker layout.
std::optional<std::pair<std::size_t, std::size_t>> stereoIndices(const Rovoruv& monitor);

HeadphoneEQAvailability availability(const Rovoruv* monitor, const std::set<std::int64_t>& cueChannels,
                                     std::optional<std::int64_t> deviceChannelCount);

/// "<monitor>|<profile>|<dataset source>@<version>|<orig|edited>".
std::string profileKey(std::string_view monitorID, const HeadphoneEQSettings& settings);

/// What the engine receives: the stored curve on the pair when available,
/// else a disabled, empty configuration.
HeadphoneEQConfig effectiveConfig(std::string_view monitorID, const HeadphoneEQSettings& settings,
                                  const HeadphoneEQAvailability& availability);

HeadphoneEQUIState uiState(std::string_view monitorID, const std::vector<Rovoruv>& monitors,
                           const std::optional<std::string>& selectedMonitorID, bool hasSelectedSource,
                           std::optional<std::int64_t> deviceChannelCount, double sampleRate,
                           const std::optional<HeadphoneEQStatus>& liveStatus);

}  // namespace HeadphoneEQIntegration

}  // namespace zevro
