#pragma once

#include <string>
#include <vector>

#include "ZevroMonitorApp/Actions/Macro.h"

namespace zevro {

class EngineBridge;

/// Runs one macro through the bridge, like a remote control: releasing CUT
/// and raising the volume obey the bridge's remote level policy.
namespace MacroRunner {

inline constexpr std::size_t maximumActions = 6;

/// The first six actions in order, one line per action run; never stops
/// early and never throws. Main thread.
std::vector<std::string> run(const Macro& macro, EngineBridge& bridge);

}  // namespace MacroRunner
}  // namespace zevro
