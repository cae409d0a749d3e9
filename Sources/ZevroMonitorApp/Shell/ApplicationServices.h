#pragma once

#include <functional>
#include <ostream>

#include "ZevroMonitorApp/Model/AppModelServices.h"
#include "ZevroMonitorApp/Shell/ProcessEntry.h"

namespace zevro {

class AppModel;
class ConfigurationSettings;

/// Connects the application model and the configuration service of a run.
/// Main thread only.
namespace ApplicationServices {

/// The model's services: its routing edits go to `settings` (which writes or
/// marks them unsaved by its save mode), its preferences are the store
/// AppDefaults resolves at each access, and its routing lines go to the
/// diagnostics event log. There is no engine link and no meter-target refresh yet.
/// `settings` must outlive the model.
AppModelServices modelServices(ConfigurationSettings& settings);

/// Lets `settings` read the live routing of the model `model` gives
/// (saving now writes what the model holds).
void connectSettings(ConfigurationSettings& settings, std::function<AppModel&()> model);

/// Chooses the audio hardware from the command line and the setting and
/// installs it for the whole process (once, before anything lists devices).
void installHardware(const CommandLine& commandLine);

/// The launcher of the process entry: connects the shared model and the
/// shared configuration service, then launches. The shared model is built
/// here, after the start-up steps, so it loads a configuration a scheduled
/// restore has just written.
int launch(const LaunchRequest& request, std::ostream& out);

}  // namespace ApplicationServices
}  // namespace zevro
