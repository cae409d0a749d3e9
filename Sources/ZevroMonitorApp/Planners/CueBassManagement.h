#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ZevroCore/DSP/OutputBassManagementTargets.h"
#include "ZevroMonitorApp/Planners/RoutingEngine.h"

namespace zevro {

/// Bass management of the accepted cue targets: only their L and R speakers
/// are high-passed, their bass sent to the target's own Subs.
namespace CueBassManagement {

/// One target per qualifying cue pair, in pair order; a pair whose target is
/// not bass-managed, not uniquely found, or not placed on one known device
/// yields nothing. The state identity uses device-relative channels, so only
/// a new epoch, device, cue bus or channel changes it.
std::vector<OutputBassManagementTarget> configurations(const std::vector<Rovoruv>& cues,
                                                       const std::vector<RoutingEngine::CuePair>& pairs,
                                                       std::uint64_t stateEpoch,
                                                       const std::optional<std::string>& defaultDeviceUID,
                                                       const std::map<std::string, std::int64_t>& deviceOffsets);

}  // namespace CueBassManagement
}  // namespace zevro
