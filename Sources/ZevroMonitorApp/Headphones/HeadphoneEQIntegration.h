#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ZevroCore/DSP/HeadphoneEQConfig.h"
#include "ZevroMonitorApp/Headphones/HeadphoneEQUIState.h"
#include "ZevroMonitorApp/Model/HeadphoneEQIntegration.h"
#include "ZevroMonitorApp/Model/Rovoruv.h"

namespace zevro {

/// What the engine and the user are told about headphone correction, over
/// the availability rules of the model. Pure functions.
namespace HeadphoneEQIntegration {

/// Device channels of the cue outputs' left and right speakers.
std::set<std::int64_t> cueChannels(const std::vector<Rovoruv>& monitors);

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
