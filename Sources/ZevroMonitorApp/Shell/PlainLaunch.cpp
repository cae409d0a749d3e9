/*
 * Handles a launch that has no interface: it applies the requested layout, tells the settings
 * service the arguments and whether routing may be written, and prints one line with the
 * configuration path and how loading went. `model` is called only after the isolation check, so an
 * isolated run never loads the configuration.
 */
#include "ZevroMonitorApp/Shell/PlainLaunch.h"

#include <string>

#include "ZevroMonitorApp/Model/AppModel.h"
#include "ZevroMonitorApp/Model/ConfigDirectoryOverride.h"
#include "ZevroMonitorApp/Model/RoutingModel.h"
#include "ZevroMonitorApp/Model/SpeakerLayout.h"
#include "ZevroMonitorApp/Shell/ConfigurationSettings.h"

namespace zevro {
namespace {

// Turns the model's startup-file state into the phrase printed in brackets. A missing file also
// says whether the default was written; a set-aside file names where it went, or shows an empty
// path if none was recorded.
std::string describe(const AppModel& model) {
    using State = RoutingModel::StartupFileState;
    switch (model.startupFileState()) {
        case State::read: return "loaded";
        case State::missing: return model.startupSavedDefault() ? "new default written" : "new default, not written";
        case State::setAside:
            return "unreadable file moved to " + model.startupSetAside().value_or(std::filesystem::path()).string() +
                   ", default in use";
        case State::unreadableInPlace: return "could not be read, left in place; default in use, not saved";
        case State::awaitingMigration: return "legacy configuration waiting to be copied; default in use, not saved";
    }
    // Reached only for a value outside the listed states.
    return "";
}

}  // namespace

int launchWithoutInterface(const LaunchRequest& request, std::ostream& out, const std::function<AppModel&()>& model,
                           ConfigurationSettings& settings) {
    if (ConfigDirectoryOverride::current()) {
        out << "Isolated run without a screenshot mode: nothing to show, exiting.\n";
        return 0;
    }
    AppModel& app = model();
    // Applied before the routing-writable query and the summary, so both see the requested layout.
    if (request.layoutName) app.setCurrentLayoutName(*request.layoutName);
    settings.setArguments(request.commandLine.arguments());
    settings.setRoutingWritable(app.routingFileMayBeWritten());

    // A name no layout has is kept but the model runs on the default layout.
    std::string layout = app.currentLayoutName();
    // For example, "--layout foo" prints "foo (unknown, using X)", where X is the name of the
    // layout the model actually runs on.
    if (!SpeakerLayout::layout(layout)) layout += " (unknown, using " + app.currentLayout().name + ")";
    out << "Configuration " << AppModel::storageURL().string() << " (" << describe(app) << "), layout " << layout
        << "; the interactive application is not built yet.\n";
    return 0;
}

}  // namespace zevro
