// The common 60 dB meter scale, the peak mark and the loudness entry points.

#include <cmath>

#include "Platform/Defaults/UserDefaults.h"
#include "ZevroMonitorApp/Bridge/EngineBridge.h"
#include "ZevroMonitorApp/Loudness/LoudnessHistoryStore.h"
#include "ZevroMonitorApp/Loudness/LoudnessPlatform.h"
#include "ZevroMonitorApp/Loudness/LoudnessReport.h"
#include "ZevroMonitorApp/Model/AppModel.h"

namespace zevro {

namespace {

// 20·log10(0.001) = -60, the bottom of the shared 60 dB scale.
constexpr float meterFloorLinear = 0.001f;  // −60 dB
// Process-wide; nullopt means the peak mark does not follow the platform.
std::optional<double> peakThresholdMark;      // main thread

}  // namespace

// Maps amplitude to 0..1 over -60..0 dB. Example: 0.1 → -20 dB → (-20 + 60) / 60 ≈ 0.667.
// Non-finite input, or input at or below the floor, gives 0.
double EngineBridge::linearToMeterLevel(float linear) {
    if (!std::isfinite(linear) || linear <= meterFloorLinear) return 0;
    if (linear >= 1.0f) return 1;
    const float level = (20.0f * std::log10(linear) + 60.0f) / 60.0f;
    // The clamp absorbs float rounding at the ends.
    return std::clamp(level, 0.0f, 1.0f);
}

// Same scale taken from dB, e.g. -30 dB → 0.5.
double EngineBridge::dbToMeterLevel(float db) {
    if (!std::isfinite(db) || db <= -60.0f) return 0;
    if (db >= 0.0f) return 1;
    return (static_cast<double>(db) + 60.0) / 60.0;
}

// The inverse, e.g. 0.5 → -30 dB; zero, negatives and NaN give -infinity.
float EngineBridge::meterLevelToDB(double level) {
    if (std::isnan(level) || level <= 0) return -std::numeric_limits<float>::infinity();
    if (level >= 1) return 0.0f;
    return static_cast<float>(level) * 60.0f - 60.0f;
}

// Platform true-peak ceiling on the meter scale, e.g. -1 dBTP → 59/60 ≈ 0.983; -inf or anything at
// or below -60 gives 0.
std::optional<double> EngineBridge::peakMark(bool followsPlatform, double maxTruePeakDBTP) {
    if (!followsPlatform) return std::nullopt;
    if (std::isinf(maxTruePeakDBTP) || maxTruePeakDBTP <= -60) return 0.0;
    if (maxTruePeakDBTP >= 0) return 1.0;
    return (maxTruePeakDBTP + 60) / 60;
}

std::optional<double> EngineBridge::peakThresholdOverride() { return peakThresholdMark; }

void EngineBridge::refreshPeakThreshold() {
    const bool follows = preferences()->boolValue("pref.peakFollowsPlatformTP");
    // Recomputed from the preference and the platform for the current routing; every window is
    // then redrawn to show the new mark.
    peakThresholdMark = peakMark(follows, LoudnessPlatform::current(model_.routingConfig()).maxTruePeakDBTP);
    if (onRedrawAllWindows) onRedrawAllWindows();
}

void EngineBridge::installLoudnessHistoryStore() {
    // The history sits in the folder that holds the app's storage file.
    LoudnessHistoryStore::shared().installStore(AppModel::storageURL().parent_path());
}

LoudnessSnapshot EngineBridge::freshLoudness(MeteringTarget target) {
    return target == MeteringTarget::monitor ? engine_->outputLoudnessSnapshot() : engine_->sourceLoudnessSnapshot();
}

std::optional<std::pair<std::string, std::string>> EngineBridge::currentLoudnessReport(
    const std::optional<LoudnessSnapshot>& given, platform::SystemTime now) {
    const MeteringTarget target = LoudnessPlatform::meteringTarget();
    LoudnessSnapshot snapshot;
    // A given snapshot wins; otherwise the cached one is used if it has measured blocks, and a
    // fresh engine read if not.
    if (given) {
        snapshot = *given;
    } else if (target == MeteringTarget::monitor) {
        snapshot = lastLoudnessSnapshot_.monitor.blocks >= 1 ? lastLoudnessSnapshot_.monitor : freshLoudness(target);
    } else {
        snapshot = lastLoudnessSnapshot_.source.blocks > 0 ? lastLoudnessSnapshot_.source : freshLoudness(target);
    }

    const RoutingConfig& config = model_.routingConfig();
    LoudnessReport::TargetInfo info;
    if (target == MeteringTarget::monitor) {
        info.kind = "Rovoruv";
        if (const auto monitor = model_.selectedMonitor()) {
            const std::string busName = config.outputBus.device ? config.outputBus.device->name : "Default Output";
            info.name = monitor->name;
            info.layout = monitor->layoutName;
            info.device = AppModel::deviceName(*monitor, busName, model_.allDevices());
            info.channelRange = monitor->channelRangeDescription();
        } else {
            info.name = "Rovoruv";
            info.layout = "Stereo";
            info.device = "Default Output";
        }
    } else {
        info.kind = "Source";
        info.device = config.inputBus.device ? config.inputBus.device->name : "Default Input";
        if (const auto source = model_.selectedSource()) {
            info.name = source->name;
            info.layout = source->layoutName;
            info.channelRange = source->channelRangeDescription();
        } else {
            info.name = "Source";
            info.layout = "Stereo";
        }
    }
    const auto rendered = LoudnessReport::make(info, snapshot, LoudnessPlatform::current(config), now);
    // Returns nullopt when the report cannot be built, otherwise (text, json).
    if (!rendered) return std::nullopt;
    return std::pair{rendered->text, rendered->json};
}

void EngineBridge::markLoudnessTrack(const std::string& name) {
    const MeteringTarget target = LoudnessPlatform::meteringTarget();
    // Only the target being metered is marked, and only its engine measurement is reset.
    LoudnessHistoryStore::shared().markTrack(name, target);
    if (target == MeteringTarget::monitor) {
        engine_->resetOutputLoudness();
    } else {
        engine_->resetLoudness();
    }
}

void EngineBridge::resetLoudness() { engine_->resetLoudness(); }

}  // namespace zevro
