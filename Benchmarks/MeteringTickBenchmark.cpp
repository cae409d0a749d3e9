/*
 * Times one metering tick of the engine bridge at 64 channels. A stub engine returns the same
 * levels and stats on every call. The benchmark writes a 16-channel routing config into a fresh
 * temporary folder, then builds the app model and the bridge on a manual engine queue and a manual
 * run loop. It installs a level callback, one level observer and a remote-meter hook. Each
 * iteration calls tick and then runs whatever the loop has due. Afterwards the bridge is released,
 * the config override cleared and the folder removed.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/ManualRunLoop.h"
#include "Platform/Dispatch/SerialQueue.h"
#include "ZevroMonitorApp/Bridge/EngineBridge.h"
#include "ZevroMonitorApp/Bridge/RecordingEngine.h"
#include "ZevroMonitorApp/Model/AppModel.h"
#include "ZevroMonitorApp/Model/RoutingModel.h"
#include "ZevroMonitorApp/Support/RoutingFixtures.h"

namespace {

using namespace zevro;
using testing_support::channels;

constexpr std::size_t kChannels = 64;

/// A running engine whose meters read the same 64 channels on every tick.
class SixtyFourChannelEngine final : public testing_support::RecordingEngine {
public:
    SixtyFourChannelEngine() {
        running = true;
        for (std::size_t c = 0; c < kChannels; ++c) {
            // Peaks climb 0.015 per channel, from 0.01 on channel 0 to 0.955 on channel 63, with
            // RMS at 0.7 of the peak.
            const float level = 0.01f + 0.015f * static_cast<float>(c);
            pre_.push_back(level);
            out_.perChannelPeak.push_back(level);
            out_.perChannelRMS.push_back(0.7f * level);
        }
        out_.masterPeak = 0.97f;
        out_.masterRMS = 0.5f;
        stats_.isRunning = true;
        // The stats carry the same output levels, so every path the bridge reads agrees.
        stats_.outputPeaks = out_.perChannelPeak;
        stats_.outputRMSs = out_.perChannelRMS;
        stats_.route = testing_support::channels(0, static_cast<std::int64_t>(kChannels));
    }
    bool isRunning() const override { return true; }
    MonitorControllerStats stats() const override { return stats_; }
    // Returns the stored vectors without resetting them, so every tick sees identical input.
    std::vector<float> captureLevelsAndReset() override { return pre_; }
    OutputLevels outputLevelsAndReset() override { return out_; }

private:
    std::vector<float> pre_;
    OutputLevels out_;
    MonitorControllerStats stats_;
};

// The main thread's share of one metering tick at 64 input and 64 output
// channels: reading the meters, ballistics, loudness every fourth tick, the
// delivery with the input Solo/Mute view, one level observer and the remote
// meter window. Time per iteration is one tick and its delivery.
void BM_MeteringTick64(benchmark::State& state) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zevro-metering-bench-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in the string's own buffer; if it fails, the run is skipped with
    // an error.
    if (mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path folder = pattern;
    platform::ManualRunLoop loop;
    // Set before the config is saved and the model is built, and cleared again at the end.
    AppModel::setConfigDirectoryOverride(folder / "config");
    RoutingConfig config;
    config.inputBus.device = AudioDeviceInfo{10, "Interface-UID", "Interface", 64, 64};
    config.outputBus.device = config.inputBus.device;
    config.inputBus.sources.push_back(testing_support::source("film", "9.1.6", channels(0, std::int64_t{16})));
    config.outputBus.monitors.push_back(testing_support::output("main", "9.1.6", channels(0, std::int64_t{16})));
    config.selectedSourceID = "film";
    config.selectedMonitorID = "main";
    RoutingModel::saveConfig(config, AppModel::storageURL());
    auto preferences = std::make_shared<platform::UserDefaults>("preferences", folder / "Preferences");
    AppModelServices services;
    services.preferences = [preferences] { return preferences; };
    AppModel model(services);

    EngineBridge::Dependencies d;
    d.engine = std::make_shared<SixtyFourChannelEngine>();
    d.model = &model;
    d.engineQueue = std::make_shared<platform::SerialQueue>("zevro.engine", platform::SerialQueue::Mode::manual);
    d.system = SystemAudioAccess::isolated();
    d.preferences = [preferences] { return preferences; };
    d.log = [](DiagCategory, std::string_view) {};
    d.systemLog = [](std::string_view) {};
    auto bridge = EngineBridge::create(std::move(d));
    // Mutes C and LFE in the input Solo/Mute view, so delivery does that filtering work on each
    // tick.
    bridge->sourceSelection() = SoloSelection(SoloSelection::Mode::mute, {"C", "LFE"}, {});
    double sum = 0;
    // Summing into sum gives the callbacks an effect the compiler must keep, and DoNotOptimize
    // reads it after the loop.
    bridge->onLevelsUpdated = [&](const std::vector<float>& pre, const OutputLevels& out, const MonitorControllerStats&) {
        sum += pre.back() + out.perChannelPeak.back();
    };
    bridge->addLevelObserver([&](const std::vector<float>& levels, bool) { sum += levels.front(); });
    std::size_t sends = 0;
    bridge->remoteMetersForTest = [&](const EngineBridge::RemoteMeterFrame& frame) {
        sends += frame.channelPeaksDB.size();
        // Reports success when the running total of channel peaks sent is even.
        return sends % 2 == 0;
    };

    for (auto _ : state) {
        bridge->tick();
        // Runs what the tick posted, so delivery counts in the iteration's time.
        loop.runDue();
    }
    benchmark::DoNotOptimize(sum);
    state.counters["channels"] = static_cast<double>(kChannels);
    // The bridge is released before the override is cleared and the folder deleted.
    bridge.reset();
    AppModel::setConfigDirectoryOverride(std::nullopt);
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing.
    std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_MeteringTick64)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
