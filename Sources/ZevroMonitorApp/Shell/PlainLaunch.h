#pragma once

#include <ostream>

#include "ZevroMonitorApp/Shell/ProcessEntry.h"

namespace zevro {

/// The launch until the application delegate and its windows exist: loads
/// the configuration (writing the default on a first start), tells the
/// configuration service whether this run may save it, and prints one line
/// saying where it lives. An isolated run has nothing to show and says so.
/// Returns 0.
int launchWithoutInterface(const LaunchRequest& request, std::ostream& out);

}  // namespace zevro
