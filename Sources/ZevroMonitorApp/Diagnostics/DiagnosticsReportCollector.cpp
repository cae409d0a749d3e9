#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "Platform/UI/Application.h"
#include "Platform/UI/Window.h"
#include "ZevroCore/Devices/AudioSystem.h"
#include "ZevroMonitorApp/Diagnostics/DiagnosticsLog.h"
#include "ZevroMonitorApp/Diagnostics/DiagnosticsReport.h"
#include "ZevroMonitorApp/Diagnostics/HostFacts.h"
#include "ZevroMonitorApp/Diagnostics/LocalTimeText.h"
#include "ZevroMonitorApp/Look/Theme.h"
#include "ZevroMonitorApp/Model/RoutingModel.h"
#include "ZevroMonitorApp/Settings/PreferencesStore.h"

namespace zevro::DiagnosticsReport {
namespace {

/// The window's own class name without its namespace.
std::string className(const platform::ui::Window& window) {
    const char* mangled = typeid(window).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    if (const auto colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
    return name;
}

std::vector<DiagnosticsReportInputs::WindowEntry> windowList() {
    using platform::ui::Window;
    std::vector<DiagnosticsReportInputs::WindowEntry> entries;
    for (const Window* window : platform::ui::Application::shared().windows()) {
        DiagnosticsReportInputs::WindowEntry entry;
        entry.className = className(*window);
        entry.title = window->title;
        // The platform's numbers for the normal and floating levels.
        entry.level = window->level == Window::Level::floating ? 3 : 0;
        entry.isKey = window->isKeyWindow();
        entry.isVisible = window->isVisible();
        const auto frame = window->frame();
        entry.x = frame.origin.x;
        entry.y = frame.origin.y;
        entry.width = frame.size.width;
        entry.height = frame.size.height;
        entries.push_back(std::move(entry));
    }
    return entries;
}

/// The routing configuration as stored; an empty one when it cannot be read
/// (the archive carries the file itself).
RoutingConfig storedRouting() {
    try {
        return RoutingModel::loadConfig(RoutingModel::configDirectory() / RoutingModel::routingFileName);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

DiagnosticsReportInputs collect() {
    DiagnosticsReportInputs inputs;
    inputs.generated = localTimeText("%b %e, %Y at %H:%M:%S");
    inputs.host = HostFacts::read();
    // No capture permission exists on this platform: capture is always allowed.
    inputs.microphone = MicrophoneAuthorization::authorized;
    inputs.devices = AudioSystem::enumerationSnapshot().devices;
    inputs.routing = storedRouting();
    inputs.alwaysOnTop = PreferencesStore::alwaysOnTop();
    const auto palette = Theme::current();
    inputs.themeID = palette.id;
    inputs.themeMaterial = std::string(platform::toString(palette.material));
    inputs.windows = windowList();
    // Until the engine controller and its bridge exist, the engine is a
    // stopped one that never started: the input's defaults.
    inputs.events = DiagnosticsLog::shared().recent(DiagnosticsLog::ringCapacity);
    return inputs;
}

}  // namespace zevro::DiagnosticsReport
