/*
 * Wires one run together. The model's routing edits go to the configuration settings, its
 * preference reads go to AppDefaults and its routing lines go to the diagnostics log, while the
 * settings get a way to read the model's live routing. launch performs these steps in a fixed
 * order, hardware first, then hands off to the launcher without an interface.
 */
#include "ZevroMonitorApp/Shell/ApplicationServices.h"

#include <memory>
#include <utility>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/HAL/HardwareBackendChoice.h"
#include "ZevroMonitorApp/Diagnostics/DiagnosticsLog.h"
#include "ZevroMonitorApp/Model/AppModel.h"
#include "ZevroMonitorApp/Shell/AppDefaults.h"
#include "ZevroMonitorApp/Shell/ConfigurationSettings.h"
#include "ZevroMonitorApp/Shell/ConfigurationSettingsWindow.h"
#include "ZevroMonitorApp/Shell/PlainLaunch.h"

namespace zevro {
namespace {

// Forwards each routing change to the referenced settings object; it owns nothing, so those
// settings must outlive this adapter.
class SettingsConfigurationService final : public RoutingConfigurationService {
public:
    explicit SettingsConfigurationService(ConfigurationSettings& settings) : settings_(settings) {}
    void routingChanged(const RoutingConfig& config, const std::filesystem::path& location) override {
        settings_.routingChanged(config, location);
    }

private:
    ConfigurationSettings& settings_;
};

}  // namespace

AppModelServices ApplicationServices::modelServices(ConfigurationSettings& settings) {
    AppModelServices services;
    services.configuration = std::make_shared<SettingsConfigurationService>(settings);
    // A function rather than a fetched store, so each access re-runs AppDefaults::current and
    // picks up an override or session store installed later.
    services.preferences = [] { return AppDefaults::current(); };
    services.logRouting = [](std::string_view line) { DiagnosticsLog::shared().log(DiagCategory::routing, line); };
    return services;
}

void ApplicationServices::connectSettings(ConfigurationSettings& settings, std::function<AppModel&()> model) {
    // model is called on every read instead of once, so the settings see the routing the model
    // holds at that moment.
    settings.services().currentRouting = [model = std::move(model)] { return model().routingConfig(); };
}

void ApplicationServices::installHardware(const CommandLine& commandLine) {
    const auto& arguments = commandLine.arguments();
    // Skips the first argument, the program path, before passing the rest; an empty list skips
    // nothing, which avoids stepping past end.
    platform::hal::installProgramHardwareBackend({arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end()},
                                                 *platform::UserDefaults::standard());
}

int ApplicationServices::launch(const LaunchRequest& request, std::ostream& out) {
    // Before the model first lists devices: the hardware layer is chosen once per process.
    installHardware(request.commandLine);
    ConfigurationSettings& settings = ConfigurationSettings::shared();
    AppModel::installServices(modelServices(settings));
    connectSettings(settings, &AppModel::shared);
    ConfigurationSettingsWindow::connect(settings);
    // The model is passed as an accessor and is not obtained here, so the shared model comes into
    // being only when the launcher calls it.
    return launchWithoutInterface(request, out, &AppModel::shared, settings);
}

}  // namespace zevro
