#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ZevroMonitorApp/Remote/OSC.h"

namespace zevro::OSCBridge {

/// First argument last sent per address; owned by the publisher.
using LastSentState = std::unordered_map<std::string, OSCArg>;

/// Messages of `current` whose first argument differs from (or is missing in)
/// `last`, in order; `last` is updated with what is returned. Messages without
/// arguments are skipped; a NaN never equals, so it is always returned.
std::vector<OSCMessage> diff(const std::vector<OSCMessage>& current, LastSentState& last);

/// Loudness platform code reported on the LufsPlatform addresses; 7 for
/// none and for every unlisted name.
std::int32_t lufsPlatformToEnum(const std::optional<std::string>& name);

}  // namespace zevro::OSCBridge
