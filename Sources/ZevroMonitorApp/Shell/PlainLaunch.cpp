#include "ZevroMonitorApp/Shell/PlainLaunch.h"

#include <string>

#include "ZevroCore/Devices/AudioSystem.h"
#include "ZevroMonitorApp/Model/ConfigDirectoryOverride.h"
#include "ZevroMonitorApp/Model/RoutingModel.h"
#include "ZevroMonitorApp/Model/SpeakerLayout.h"
#include "ZevroMonitorApp/Shell/ConfigurationSettings.h"

namespace zevro {
namespace {

std::string describe(const RoutingModel::StartupConfig& startup) {
    using State = RoutingModel::StartupFileState;
    switch (startup.fileState) {
        case State::read: return "loaded";
        case State::missing: return startup.savedDefault ? "new default written" : "new default, not written";
        case State::setAside:
            return "unreadable file moved to " + startup.setAside.value_or(std::filesystem::path()).string() +
                   ", default in use";
        case State::unreadableInPlace: return "could not be read, left in place; default in use, not saved";
        case State::awaitingMigration: return "legacy configuration waiting to be copied; default in use, not saved";
    }
    return "";
}

}  // namespace

int launchWithoutInterface(const LaunchRequest& request, std::ostream& out) {
    if (ConfigDirectoryOverride::current()) {
        out << "Isolated run without a screenshot mode: nothing to show, exiting.\n";
        return 0;
    }
    const std::filesystem::path file = ConfigurationSettings::routingFile();
    const RoutingModel::StartupConfig startup =
        RoutingModel::loadStartupConfig(file, AudioSystem::enumerate(), RoutingModel::systemDefaultOutputID());
    ConfigurationSettings::shared().setArguments(request.commandLine.arguments());
    ConfigurationSettings::shared().setRoutingWritable(startup.mayWrite());

    // A name no layout has is kept but the model runs on the default layout.
    std::string layout = std::string(SpeakerLayout::defaultLayoutName);
    if (request.layoutName) {
        layout = SpeakerLayout::layout(*request.layoutName) ? *request.layoutName
                                                            : *request.layoutName + " (unknown, using " + layout + ")";
    }
    out << "Configuration " << file.string() << " (" << describe(startup) << "), layout " << layout
        << "; the interactive application is not built yet.\n";
    return 0;
}

}  // namespace zevro
