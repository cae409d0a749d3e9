/*
 * Runs the real monitor controller engine on a simulated default studio under virtual time, with
 * an EngineBridge and AppModel built over it. SetUp installs the preference and config-folder
 * overrides, builds a routing from the simulated devices' info (source channels 3 and 4 into
 * speaker channels 0 and 1), lets a subclass reshape it, and saves it before the model loads it.
 * The bridge holds a raw pointer to the model, and the model reaches the engine through the
 * bridge, so they are wired in that order and torn down in reverse. Helpers start the controller,
 * settle publications, sample what the speakers play and read back the saved main map.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/ManualRunLoop.h"
#include "Platform/Dispatch/SerialQueue.h"
#include "Platform/HAL/AudioHardware.h"
#include "Platform/HAL/DefaultStudio.h"
#include "Platform/HAL/Simulated.h"
#include "Support/TemporaryFolder.h"
#include "ZevroCore/Controller/MonitorController.h"
#include "ZevroMonitorApp/Bridge/EngineBridge.h"
#include "ZevroMonitorApp/Bridge/MonitorControllerEngine.h"
#include "ZevroMonitorApp/Model/AppModel.h"
#include "ZevroMonitorApp/Model/RoutingModel.h"
#include "ZevroMonitorApp/Shell/AppDefaults.h"
#include "ZevroMonitorApp/Shell/ApplicationServices.h"
#include "ZevroMonitorApp/Shell/ConfigurationSettings.h"
#include "ZevroMonitorApp/Support/RoutingFixtures.h"

namespace zevro::testing_support {

namespace hal = platform::hal;

// Simulated device IDs used both to look up device info for the routing and as the controller's
// source and sink.
constexpr hal::ObjectID kLoopback16 = 41;
constexpr hal::ObjectID kSpeakers = 50;

// The real engine on the simulated studio, driven by the bridge: virtual
// time, a manual device clock, a real engine queue, routing saved through
// the configuration service into "routing.json".
class BridgeStudioTest : public ::testing::Test {
protected:
    // Declared before the run loop, which is built from this clock; members construct in
    // declaration order.
    platform::ScopedVirtualClock time;
    std::shared_ptr<hal::Simulated> hardware = std::make_shared<hal::Simulated>(hal::defaultStudio());
    // Installs the simulated hardware as the backend for this test's lifetime; it is declared
    // after the hardware, so it is destroyed first.
    hal::ScopedBackend scope{hardware};
    platform::ManualRunLoop loop{time.clock()};
    testing_support::TemporaryFolder folder{"zevro-bridge-studio"};
    std::shared_ptr<platform::UserDefaults> preferences =
        std::make_shared<platform::UserDefaults>("preferences", folder.path() / "Preferences");
    std::shared_ptr<MonitorController> controller;
    std::unique_ptr<ConfigurationSettings> settings;
    std::unique_ptr<AppModel> model;
    std::shared_ptr<EngineBridge> bridge;

    /// Changes the studio's routing before the model reads it.
    virtual void shapeConfig(RoutingConfig&) {}

    void SetUp() override {
        AppDefaults::setOverrideStore(preferences);
        AppModel::setConfigDirectoryOverride(folder.path() / "config");
        controller = MonitorController::create();
        RoutingConfig config;
        const auto in = AudioSystem::deviceInfo(kLoopback16);
        const auto out = AudioSystem::deviceInfo(kSpeakers);
        config.inputBus.device = in;
        config.outputBus.device = out;
        config.inputBus.sources.push_back(source("film", "2.0", {3, 4}));
        config.outputBus.monitors.push_back(output("main", "2.0", {0, 1}));
        config.selectedSourceID = "film";
        config.selectedMonitorID = "main";
        // Runs after the defaults are filled in and before saving, so a subclass's changes are
        // what the model loads.
        shapeConfig(config);
        RoutingModel::saveConfig(config, AppModel::storageURL());
        settings = std::make_unique<ConfigurationSettings>();
        AppModelServices services = ApplicationServices::modelServices(*settings);
        model = std::make_unique<AppModel>(services);
        EngineBridge::Dependencies d;
        d.engine = std::make_shared<MonitorControllerEngine>(controller);
        d.model = model.get();
        d.engineQueue = std::make_shared<platform::SerialQueue>("zevro.engine");
        d.system = SystemAudioAccess::live();
        d.preferences = [store = preferences] { return store; };
        // The bridge gets a raw model pointer here, and only afterwards does the model receive the
        // bridge as its engine service.
        bridge = EngineBridge::create(std::move(d));
        services.engine = bridge;
        model->setServices(services);
    }

    void TearDown() override {
        // Lets work already posted to the engine queue finish before the controller stops beneath
        // it.
        bridge->waitForEngineQueue();
        controller->stop();
        // The bridge goes before the model because it holds a raw pointer to it.
        bridge.reset();
        model.reset();
        controller.reset();
        AppModel::setConfigDirectoryOverride(std::nullopt);
        // Clears both overrides so later tests see the defaults.
        AppDefaults::setOverrideStore(nullptr);
    }

    void startEngine() {
        MonitorController::StartOptions o;
        o.sourceID = kLoopback16;
        o.sourceName = "FENTO 16";
        o.sinkID = kSpeakers;
        o.sinkName = "Studio Speaker Interface";
        o.allowNonWhitelistedSink = true;
        controller->start(o);
    }

    /// A publication holds the channels it changes until the engine's
    /// services finish the reset; the metering tick polls them, so do that here.
    void settle() {
        // Advances 0.05 s, runs on the engine queue the two services the metering tick polls, then
        // advances 0.05 s more.
        hardware->io().advance(0.05);
        bridge->engineQueue().sync([&] {
            controller->servicePluginLatencyChanges();
            controller->serviceSourceOutputFaults();
        });
        hardware->io().advance(0.05);
    }

    /// What each speaker plays half a second later.
    std::vector<float> speakerLevels() {
        // Records 24000 frames over the next half second and reads frame 23000 of each channel,
        // near the end, after any change has settled.
        hardware->io().recordOutput(kSpeakers, 24000);
        hardware->io().advance(0.5);
        // Waits for rendering to complete so the recording holds all of the half second.
        controller->renderEngine().avEngine()->waitForCompletions();
        const auto out = hardware->io().recordedOutput(kSpeakers);
        std::vector<float> levels;
        for (const auto& channel : out) levels.push_back(channel.at(23000));
        return levels;
    }

    std::vector<std::int64_t> savedMainMap() {
        // Reads the file back rather than the model, so it reports what was saved.
        return RoutingModel::loadConfig(AppModel::storageURL()).outputBus.monitors.at(0).channelMap;
    }
};

}  // namespace zevro::testing_support
