#pragma once

#include <functional>
#include <ostream>

#include "ZevroMonitorApp/Shell/ProcessEntry.h"

namespace zevro {

class AppModel;
class ConfigurationSettings;

/// The launch until the application delegate and its windows exist: takes
/// the application model from `model` (its first use loads the
/// configuration, writing the default on a first start), puts it on the
/// layout of "--layout", tells `settings` the command line and whether this
/// run may save the routing, and prints one line saying where the
/// configuration lives. An isolated run has nothing to show, says so and
/// builds no model. Returns 0.
int launchWithoutInterface(const LaunchRequest& request, std::ostream& out, const std::function<AppModel&()>& model,
                           ConfigurationSettings& settings);

}  // namespace zevro
