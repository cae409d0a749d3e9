#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ZevroCore/Devices/AggregateKit.h"
#include "ZevroCore/Devices/AudioSystem.h"
#include "ZevroMonitorApp/Bridge/BridgeFixture.h"

namespace zevro::testing_support {

/// The engine switch and the permission before it, on a recording engine:
/// the engine queue and the main queue run only when the test says so.
class EngineSwitchTest : public BridgeTest {
protected:
    std::vector<std::optional<std::string>> errors;
    std::vector<bool> switchingEdges;
    int statsReports = 0;

    void SetUp() override {
        BridgeTest::SetUp();
        engine->negotiation = {"Interface", 16, 2, 48000, 1, "selected source", std::nullopt};
    }

    /// A fresh model and bridge over `config`, with nothing reported yet.
    void startWith(RoutingConfig config) {
        errors.clear();
        switchingEdges.clear();
        statsReports = 0;
        start(std::move(config));
        bridge->onErrorChanged = [this](const std::optional<std::string>& text) { errors.push_back(text); };
        bridge->onSwitchingChanged = [this](bool on) { switchingEdges.push_back(on); };
        bridge->onStatsChanged = [this](const MonitorControllerStats&) { ++statsReports; };
        seams->clearCalls();
        logLines.clear();
    }

    /// Runs both queues until neither has anything left (a multi-output
    /// start goes back and forth twice).
    void settle() {
        for (int round = 0; round < 20; ++round) {
            std::size_t ran = engineQueue->drain();
            ran += loop.runDue();
            if (ran == 0) return;
        }
        FAIL() << "the queues never settled";
    }

    /// A switch with permission granted, run to its end.
    void switchNow(bool preserveUnmute = false) {
        bridge->requestMicAndStart();
        settle();
        if (preserveUnmute) {
            bridge->performSwitch(false, true);
            settle();
        }
    }

    bool seamCalled(const std::string& call) const {
        const auto calls = seams->calls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }

    int countOf(const std::string& call) const {
        const auto calls = engine->callNames();
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }

    static std::string aggregateName(const std::string& spec) {
        return std::string(AggregateKit::multiOutputNamePrefix) + " " + spec;
    }

    /// The multi-output devices the hardware holds now.
    static std::vector<AudioDeviceInfo> multiOutputDevices() {
        std::vector<AudioDeviceInfo> found;
        for (const AudioDeviceInfo& d : AudioSystem::enumerate()) {
            if (d.name.rfind(AggregateKit::multiOutputNamePrefix, 0) == 0) found.push_back(d);
        }
        return found;
    }
};

}  // namespace zevro::testing_support
