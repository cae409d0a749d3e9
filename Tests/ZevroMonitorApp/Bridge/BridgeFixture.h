#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/ManualRunLoop.h"
#include "Platform/Dispatch/SerialQueue.h"
#include "Support/ScriptedCapturePermission.h"
#include "Support/SimulatedHardware.h"
#include "Support/TemporaryFolder.h"
#include "ZevroMonitorApp/Bridge/EngineBridge.h"
#include "ZevroMonitorApp/Bridge/RecordingEngine.h"
#include "ZevroMonitorApp/Model/AppModel.h"
#include "ZevroMonitorApp/Model/RoutingModel.h"
#include "ZevroMonitorApp/Support/AppModelFixture.h"
#include "ZevroMonitorApp/Support/PlannerFixtures.h"

namespace zevro::testing_support {

/// Seams that can refuse a main insert chain, for the passes that must react,
/// and answer a satellite plan of the test's choosing.
class RefusingSeams final : public BridgeSeams {
public:
    std::set<std::int64_t> refusedChannels;
    int airPlayServices = 0;
    bool roomCheckPending = false;
    void serviceAirPlay(const std::optional<std::string>&, const std::optional<std::string>&, bool) override {
        ++airPlayServices;
    }
    bool roomCheckBlocksSpeakerCheck() override { return roomCheckPending; }
    std::function<std::vector<SatellitePlanEntry>()> satellitePlan;
    std::vector<SatellitePlanEntry> currentSatellitePlan() override {
        BridgeSeams::currentSatellitePlan();
        return satellitePlan ? satellitePlan() : std::vector<SatellitePlanEntry>{};
    }
    MainAudioUnitPlan mainAudioUnitPlan(const MainPlanInputs& inputs) override {
        MainAudioUnitPlan plan = BridgeSeams::mainAudioUnitPlan(inputs);
        plan.refusedChannels = refusedChannels;
        if (!refusedChannels.empty()) plan.errors["main"] = "refused";
        return plan;
    }
};

inline hal::SimulatedDevice mutableDevice(hal::ObjectID id, const std::string& name, std::uint32_t inputs,
                                          std::uint32_t outputs) {
    hal::SimulatedDevice device = plainDevice(id, name, inputs, outputs);
    device.outputMute = hal::MuteControl::main;
    return device;
}

/// A bridge over a recording engine, a model of the test's own and two
/// simulated interfaces with mute controls; the engine queue and the main
/// queue run only when the test drives them, on the test's thread.
class BridgeTest : public ::testing::Test {
protected:
    static constexpr std::uint32_t kInterfaceID = 10;
    static constexpr std::uint32_t kOtherID = 11;

    TemporaryFolder folder{"zevro-bridge"};
    platform::ManualRunLoop loop;
    SimulatedHardware hardware{{mutableDevice(kInterfaceID, "Interface", 16, 16), mutableDevice(kOtherID, "Other", 0, 16)}};
    std::shared_ptr<platform::UserDefaults> preferences =
        std::make_shared<platform::UserDefaults>("preferences", folder.path() / "Preferences");
    std::shared_ptr<RecordingConfigurationService> configuration = std::make_shared<RecordingConfigurationService>();
    std::shared_ptr<RecordingEngine> engine = std::make_shared<RecordingEngine>();
    std::shared_ptr<RefusingSeams> seams = std::make_shared<RefusingSeams>();
    std::shared_ptr<ScriptedCapturePermission> permission = std::make_shared<ScriptedCapturePermission>();
    std::shared_ptr<platform::SerialQueue> engineQueue =
        std::make_shared<platform::SerialQueue>("zevro.engine", platform::SerialQueue::Mode::manual);
    std::vector<std::string> logLines;
    std::vector<std::string> systemLines;
    std::unique_ptr<AppModel> model;
    std::shared_ptr<EngineBridge> bridge;

    void SetUp() override { AppModel::setConfigDirectoryOverride(folder.path() / "config"); }
    void TearDown() override {
        bridge.reset();
        model.reset();
        AppModel::setConfigDirectoryOverride(std::nullopt);
    }

    static AudioDeviceInfo interfaceInfo() { return {kInterfaceID, "Interface-UID", "Interface", 16, 16}; }
    static AudioDeviceInfo otherInfo() { return {kOtherID, "Other-UID", "Other", 0, 16}; }

    /// Builds the model from `config` (written as "routing.json" first) and the bridge over it.
    void start(RoutingConfig config) {
        RoutingModel::saveConfig(config, AppModel::storageURL());
        AppModelServices services;
        services.configuration = configuration;
        services.preferences = [store = preferences] { return store; };
        services.logRouting = [this](std::string_view line) { logLines.emplace_back(line); };
        model = std::make_unique<AppModel>(services);
        EngineBridge::Dependencies d;
        d.engine = engine;
        d.model = model.get();
        d.engineQueue = engineQueue;
        d.system = SystemAudioAccess::live();
        d.seams = seams;
        d.capturePermission = permission;
        d.preferences = [store = preferences] { return store; };
        d.rendererProfiles = [] { return factoryProfiles(); };
        d.log = [this](DiagCategory, std::string_view line) { logLines.emplace_back(line); };
        d.systemLog = [this](std::string_view line) { systemLines.emplace_back(line); };
        bridge = EngineBridge::create(std::move(d));
        services.engine = bridge;
        model->setServices(services);
        engine->clear();
    }

    /// One asynchronous pass, run to its end, and what it posted to main.
    void pass() {
        bridge->applyRouting(false);
        engineQueue->drain();
        loop.runDue();
    }

    /// A pass over a snapshot the test shaped itself (cue programme form).
    void passOver(const RoutingSnapshot& snapshot) {
        engineQueue->sync([&] { bridge->applyRoutingInternal(snapshot, std::nullopt, false); });
        loop.runDue();
    }

    /// The index of the first call starting with `prefix`; the call count when none.
    std::size_t indexOf(const std::string& prefix) const {
        const auto calls = engine->callNames();
        const auto it = std::find_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
        return static_cast<std::size_t>(it - calls.begin());
    }

    RecordingEngine::Channel channel(std::size_t c) const {
        std::lock_guard guard(engine->mutex);
        return engine->channels.at(c);
    }

    bool logged(const std::string& text) const {
        return std::any_of(logLines.begin(), logLines.end(), [&](const std::string& l) { return l == text; });
    }
};

/// A 16-channel studio interface (input and output) with one source of
/// `sourceLayout` on its first channels and one main output.
inline RoutingConfig studioConfig(const std::string& sourceLayout, const std::string& outputLayout,
                                  std::vector<std::int64_t> outputMap) {
    RoutingConfig config;
    config.inputBus.device = AudioDeviceInfo{10, "Interface-UID", "Interface", 16, 16};
    config.outputBus.device = AudioDeviceInfo{10, "Interface-UID", "Interface", 16, 16};
    const auto layout = SpeakerLayout::layout(sourceLayout);
    config.inputBus.sources.push_back(
        source("film", sourceLayout, channels(0, static_cast<std::int64_t>(layout ? layout->speakers.size() : 2))));
    config.outputBus.monitors.push_back(output("main", outputLayout, std::move(outputMap)));
    config.selectedSourceID = "film";
    config.selectedMonitorID = "main";
    return config;
}

}  // namespace zevro::testing_support
