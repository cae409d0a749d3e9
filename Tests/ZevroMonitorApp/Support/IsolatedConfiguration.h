#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Paths/Paths.h"
#include "Support/TemporaryFolder.h"
#include "ZevroMonitorApp/Model/RoutingConfig.h"
#include "ZevroMonitorApp/Scenes/Scene.h"
#include "ZevroMonitorApp/Shell/AppDefaults.h"
#include "ZevroMonitorApp/Shell/ConfigurationDefaults.h"

namespace zevro::testing_support {

/// A configuration folder and preferences of the test's own under a
/// temporary home, with the buffered session store installed as the process
/// entry installs it, for as long as the object lives.
struct IsolatedConfiguration {
    TemporaryFolder folder;
    platform::ScopedIsolatedPaths isolated{folder.path()};
    std::shared_ptr<platform::UserDefaults> standard = platform::UserDefaults::standard();
    std::shared_ptr<ConfigurationDefaults> session =
        std::make_shared<ConfigurationDefaults>(standard, platform::UserDefaults::applicationDomainName());

    explicit IsolatedConfiguration(const std::string& prefix) : folder(prefix) { AppDefaults::setSessionStore(session); }
    ~IsolatedConfiguration() { AppDefaults::setSessionStore(nullptr); }
    IsolatedConfiguration(const IsolatedConfiguration&) = delete;
    IsolatedConfiguration& operator=(const IsolatedConfiguration&) = delete;
};

/// The scene a backup captures: `routing` under `name`, saved now.
inline Scene capturedScene(const std::string& name, const RoutingConfig& routing) {
    Scene scene;
    scene.name = name;
    scene.savedAt = std::chrono::system_clock::now();
    scene.routing = routing;
    return scene;
}

}  // namespace zevro::testing_support
