#include <gtest/gtest.h>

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

namespace zevro {
namespace {

namespace hal = platform::hal;
using testing_support::output;
using testing_support::source;

constexpr hal::ObjectID kLoopback16 = 41;
constexpr hal::ObjectID kSpeakers = 50;

// The real engine on the simulated studio, driven by the bridge: virtual
// time, a manual device clock, a real engine queue, routing saved through
// the configuration service into "routing.json".
class BridgeStudioTest : public ::testing::Test {
protected:
    platform::ScopedVirtualClock time;
    std::shared_ptr<hal::Simulated> hardware = std::make_shared<hal::Simulated>(hal::defaultStudio());
    hal::ScopedBackend scope{hardware};
    platform::ManualRunLoop loop{time.clock()};
    testing_support::TemporaryFolder folder{"zevro-bridge-studio"};
    std::shared_ptr<platform::UserDefaults> preferences =
        std::make_shared<platform::UserDefaults>("preferences", folder.path() / "Preferences");
    std::shared_ptr<MonitorController> controller;
    std::unique_ptr<ConfigurationSettings> settings;
    std::unique_ptr<AppModel> model;
    std::shared_ptr<EngineBridge> bridge;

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
        bridge = EngineBridge::create(std::move(d));
        services.engine = bridge;
        model->setServices(services);
    }

    void TearDown() override {
        bridge->waitForEngineQueue();
        controller->stop();
        bridge.reset();
        model.reset();
        controller.reset();
        AppModel::setConfigDirectoryOverride(std::nullopt);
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
        hardware->io().advance(0.05);
        bridge->engineQueue().sync([&] {
            controller->servicePluginLatencyChanges();
            controller->serviceSourceOutputFaults();
        });
        hardware->io().advance(0.05);
    }

    /// What each speaker plays half a second later.
    std::vector<float> speakerLevels() {
        hardware->io().recordOutput(kSpeakers, 24000);
        hardware->io().advance(0.5);
        controller->renderEngine().avEngine()->waitForCompletions();
        const auto out = hardware->io().recordedOutput(kSpeakers);
        std::vector<float> levels;
        for (const auto& channel : out) levels.push_back(channel.at(23000));
        return levels;
    }

    std::vector<std::int64_t> savedMainMap() {
        return RoutingModel::loadConfig(AppModel::storageURL()).outputBus.monitors.at(0).channelMap;
    }
};

TEST_F(BridgeStudioTest, ARoutingEditReachesTheSpeakersAndTheFile) {
    hardware->io().setInputSignal(kLoopback16, 3, hal::InputSignal::dc(0.5f));
    startEngine();
    bridge->applyRouting(true);
    bridge->setMuted(false);
    settle();
    auto levels = speakerLevels();
    EXPECT_FLOAT_EQ(levels.at(0), 0.5f);
    EXPECT_EQ(levels.at(5), 0.0f);

    model->routingConfig().outputBus.monitors[0].channelMap = {5, 6};
    bridge->commitModelChange();
    // The file follows 0.3 s after the edit, in virtual time.
    EXPECT_EQ(savedMainMap(), (std::vector<std::int64_t>{0, 1}));
    loop.advance(0.29);
    EXPECT_EQ(savedMainMap(), (std::vector<std::int64_t>{0, 1}));
    loop.advance(0.02);
    EXPECT_EQ(savedMainMap(), (std::vector<std::int64_t>{5, 6}));

    bridge->waitForEngineQueue();
    settle();
    levels = speakerLevels();
    EXPECT_EQ(levels.at(0), 0.0f) << "the channel that left the route is silent";
    EXPECT_FLOAT_EQ(levels.at(5), 0.5f) << "the newly routed speaker plays the tone";
    EXPECT_EQ(controller->stats().outputMutes.at(0), true);
}

// CUT mirrors onto the speaker interface's own mute elements, and releases them.
TEST_F(BridgeStudioTest, CutMirrorsOntoTheInterfaceMute) {
    startEngine();
    bridge->applyRouting(true);
    bridge->setMuted(true);
    EXPECT_TRUE(controller->stats().muted);
    EXPECT_EQ(AudioSystem::outputHardwareMute(kSpeakers), true);
    EXPECT_EQ(bridge->persistedMonitorMutedUIDs(), std::set<std::string>{AudioSystem::deviceInfo(kSpeakers)->uid});
    bridge->setMuted(false);
    EXPECT_FALSE(controller->stats().muted);
    EXPECT_EQ(AudioSystem::outputHardwareMute(kSpeakers), false);
}

// The start through the bridge: permission (always granted here), the
// switch on the engine queue, the completion on the main thread. The start
// leaves CUT on; the operator's un-CUT lets the tone through at the volume.
TEST_F(BridgeStudioTest, AStartThroughTheBridgeMakesTheToneReachTheRoutedOutput) {
    hardware->io().setInputSignal(kLoopback16, 3, hal::InputSignal::dc(0.5f));
    std::vector<bool> edges;
    bridge->onSwitchingChanged = [&](bool on) { edges.push_back(on); };
    bridge->requestMicAndStart();
    bridge->waitForEngineQueue();
    loop.runDue();
    ASSERT_EQ(bridge->engineStartError(), std::nullopt);
    EXPECT_EQ(edges, (std::vector<bool>{true, false}));
    EXPECT_TRUE(controller->isRunning());
    EXPECT_EQ(controller->activeSourceID(), kLoopback16);
    EXPECT_EQ(controller->activeSinkID(), kSpeakers);
    EXPECT_TRUE(controller->stats().muted) << "a start leaves CUT on";
    EXPECT_TRUE(bridge->deadStartWatch());
    EXPECT_EQ(bridge->activeCaptureDeviceUID(), AudioSystem::deviceInfo(kLoopback16)->uid);
    settle();
    EXPECT_EQ(speakerLevels().at(0), 0.0f);

    bridge->setMuted(false);
    settle();
    const auto levels = speakerLevels();
    const float expected = 0.5f * EngineBridge::dbToLinear(bridge->requestedVolumeDB());
    EXPECT_NEAR(levels.at(0), expected, expected * 1e-3f) << "the tone at the volume the start set";
    EXPECT_EQ(levels.at(1), 0.0f) << "the source's other channel is silent";
    EXPECT_EQ(levels.at(5), 0.0f) << "an unrouted speaker is silent";

    bridge->stopEngine(false);
    bridge->waitForEngineQueue();
    loop.runDue();
    EXPECT_FALSE(controller->isRunning());
    EXPECT_FALSE(bridge->isSwitching());
}

}  // namespace
}  // namespace zevro
