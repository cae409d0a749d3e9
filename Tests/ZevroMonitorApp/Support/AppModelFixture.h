#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Defaults/UserDefaults.h"
#include "Support/SimulatedHardware.h"
#include "Support/TemporaryFolder.h"
#include "ZevroCore/Devices/AudioSystem.h"
#include "ZevroMonitorApp/Model/AppModel.h"
#include "ZevroMonitorApp/Model/RoutingModel.h"
#include "ZevroMonitorApp/Support/RoutingFixtures.h"

namespace zevro::testing_support {

/// Keeps every configuration handed over for saving, in order.
class RecordingConfigurationService final : public RoutingConfigurationService {
public:
    struct Save {
        RoutingConfig config;
        std::filesystem::path location;
    };
    std::vector<Save> saves;

    void routingChanged(const RoutingConfig& config, const std::filesystem::path& location) override {
        saves.push_back({config, location});
    }
};

/// An engine side that answers a chosen Solo/Mute domain and counts commits.
class RecordingEngineLink final : public ModelEngineLink {
public:
    SoloDomain domain = SoloDomain::sources;
    int commits = 0;

    SoloDomain soloDomain() const override { return domain; }
    void commitModelChange() override { ++commits; }
};

/// A studio interface (8 in, 16 out) on simulated hardware as the system's
/// default output, a configuration folder and a preferences store of the
/// test's own, and recording services.
class AppModelTest : public ::testing::Test {
protected:
    static constexpr std::uint32_t kInterfaceID = 10;

    TemporaryFolder folder{"zevro-app-model"};
    SimulatedHardware hardware{{plainDevice(kInterfaceID, "Interface", 8, 16)}};
    std::shared_ptr<platform::UserDefaults> preferences =
        std::make_shared<platform::UserDefaults>("preferences", folder.path() / "Preferences");
    std::shared_ptr<RecordingConfigurationService> configuration = std::make_shared<RecordingConfigurationService>();
    std::shared_ptr<RecordingEngineLink> engine = std::make_shared<RecordingEngineLink>();
    std::vector<std::string> routingLog;
    int meterRefreshes = 0;

    void SetUp() override {
        hardware->setDefaultOutputDevice(kInterfaceID);
        AppModel::setConfigDirectoryOverride(folder.path() / "config");
    }
    void TearDown() override { AppModel::setConfigDirectoryOverride(std::nullopt); }

    AppModelServices services() {
        AppModelServices s;
        s.configuration = configuration;
        s.engine = engine;
        s.preferences = [store = preferences] { return store; };
        s.refreshMeterTargetAfterRoutingChange = [this] { ++meterRefreshes; };
        s.logRouting = [this](std::string_view line) { routingLog.emplace_back(line); };
        return s;
    }

    std::unique_ptr<AppModel> makeModel() { return std::make_unique<AppModel>(services()); }

    /// A model whose routing file holds `config`.
    std::unique_ptr<AppModel> modelWith(const RoutingConfig& config) {
        RoutingModel::saveConfig(config, AppModel::storageURL());
        return makeModel();
    }

    std::vector<AudioDeviceInfo> presentDevices() const { return AudioSystem::enumerationSnapshot().devices; }

    std::size_t saveCount() const { return configuration->saves.size(); }
};

/// A configuration with the given sources and outputs, the first of each selected.
inline RoutingConfig configWith(std::vector<Source> sources, std::vector<Rovoruv> monitors) {
    RoutingConfig config;
    config.inputBus.sources = std::move(sources);
    config.outputBus.monitors = std::move(monitors);
    if (!config.inputBus.sources.empty()) config.selectedSourceID = config.inputBus.sources.front().id;
    for (const Rovoruv& monitor : config.outputBus.monitors) {
        if (monitor.role == MonitorRole::main) {
            config.selectedMonitorID = monitor.id;
            break;
        }
    }
    return config;
}

/// `count` stereo sources "s0", "s1", … on consecutive channel pairs.
inline std::vector<Source> stereoSources(std::size_t count) {
    std::vector<Source> sources;
    for (std::size_t i = 0; i < count; ++i) {
        sources.push_back(source("s" + std::to_string(i), "2.0", channels(static_cast<std::int64_t>(2 * i), 2)));
    }
    return sources;
}

/// `count` stereo outputs "m0", "m1", … of one role.
inline std::vector<Rovoruv> stereoOutputs(std::size_t count, MonitorRole role = MonitorRole::main,
                                          const std::string& prefix = "m") {
    std::vector<Rovoruv> monitors;
    for (std::size_t i = 0; i < count; ++i) {
        monitors.push_back(output(prefix + std::to_string(i), "2.0", {0, 1}, std::nullopt, role));
    }
    return monitors;
}

}  // namespace zevro::testing_support
