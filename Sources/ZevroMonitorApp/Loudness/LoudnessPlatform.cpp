/*
 * Resolves which stream is metered and which delivery standard applies to it. A static table of
 * thirteen rows gives each name, target loudness and true-peak ceiling; lookups match the name
 * exactly, and the first row is the fallback. meteringTarget asks PreferencesStore for a pin and
 * otherwise reads the "metering" default. current then tries a pinned item, then the selected one,
 * then the "lufsPlatform" default, and finally the first row.
 */
#include "ZevroMonitorApp/Loudness/LoudnessPlatform.h"

#include <array>

#include "Platform/Defaults/UserDefaults.h"
#include "ZevroMonitorApp/Loudness/LoudnessNumberText.h"
#include "ZevroMonitorApp/Model/RoutingConfig.h"
#include "ZevroMonitorApp/Settings/PreferencesStore.h"
#include "ZevroMonitorApp/Shell/AppDefaults.h"

namespace zevro {

namespace {

// Built once, on the first call, in menu order. netflix() returns index 0, so a row inserted ahead
// of it changes the fallback.
const std::array<LoudnessPlatform, 13>& table() {
    static const std::array<LoudnessPlatform, 13> rows{{
        {"Netflix", -27.0, -2.0},
        {"EBU R128", -23.0, -1.0},
        {"EBU R128 S1 (Advertising)", -23.0, -1.0},
        {"ATSC A/85", -24.0, -2.0},
        {"Apple Music", -16.0, -1.0},
        {"Apple Podcasts", -16.0, -1.0},
        {"Spotify", -14.0, -1.0},
        {"Spotify Loud", -11.0, -2.0},
        {"YouTube", -14.0, -1.0},
        {"Amazon Music", -14.0, -2.0},
        {"Amazon Alexa", -14.0, -2.0},
        {"HBO", -27.0, -2.0},
        {"Sony", -24.0, -1.0},
    }};
    return rows;
}

constexpr const char* kMeteringKey = "metering";
constexpr const char* kPlatformKey = "lufsPlatform";

// Linear search by id; nullptr when the selected id matches no source in the input bus.
const Source* selectedSource(const RoutingConfig& config) {
    for (const Source& source : config.inputBus.sources) {
        if (source.id == config.selectedSourceID) return &source;
    }
    return nullptr;
}

const Rovoruv* selectedMonitor(const RoutingConfig& config) {
    // Without a selected monitor id there is nothing to search for.
    if (!config.selectedMonitorID) return nullptr;
    for (const Rovoruv& monitor : config.outputBus.monitors) {
        if (monitor.id == *config.selectedMonitorID) return &monitor;
    }
    return nullptr;
}

}  // namespace

// The figure is truncated, so a target of -23.5 would show as "(-23)".
std::string LoudnessPlatform::popupTitle() const {
    return name + " (" + loudnessWholeNumber(targetLUFS) + ")";
}

std::span<const LoudnessPlatform> LoudnessPlatform::allPlatforms() {
    return table();
}

std::optional<LoudnessPlatform> LoudnessPlatform::platformNamed(std::string_view name) {
    for (const LoudnessPlatform& row : table()) {
        if (row.name == name) return row;
    }
    return std::nullopt;
}

const LoudnessPlatform& LoudnessPlatform::netflix() {
    return table()[0];
}

// Only followSelection falls through to the stored default, and that comparison is exact:
// "Monitor" gives source.
MeteringTarget LoudnessPlatform::meteringTarget() {
    switch (PreferencesStore::meterTargetMode()) {
    case MeterTargetMode::fixedSource:
        return MeteringTarget::source;
    case MeterTargetMode::fixedMonitor:
        return MeteringTarget::monitor;
    case MeterTargetMode::followSelection:
        break;
    }
    return AppDefaults::current()->stringValue(kMeteringKey) == "monitor" ? MeteringTarget::monitor
                                                                          : MeteringTarget::source;
}

void LoudnessPlatform::setMeteringTarget(MeteringTarget target) {
    // Stores the target's text form and leaves the pin mode alone, so under a fixed mode
    // meteringTarget keeps returning the pinned side.
    AppDefaults::current()->set(kMeteringKey, platform::DefaultsValue(std::string(platform::toString(target))));
}

std::optional<Source> LoudnessPlatform::pinnedSource(const RoutingConfig& config) {
    // Applies only in fixedSource mode. A pinned id that is absent from the config gives nullopt,
    // and current then falls back to the selected source.
    if (PreferencesStore::meterTargetMode() != MeterTargetMode::fixedSource) return std::nullopt;
    const std::string id = PreferencesStore::meterTargetID();
    for (const Source& source : config.inputBus.sources) {
        if (source.id == id) return source;
    }
    return std::nullopt;
}

std::optional<Rovoruv> LoudnessPlatform::pinnedMonitor(const RoutingConfig& config) {
    // Mirrors pinnedSource for the output bus, in fixedMonitor mode only.
    if (PreferencesStore::meterTargetMode() != MeterTargetMode::fixedMonitor) return std::nullopt;
    const std::string id = PreferencesStore::meterTargetID();
    for (const Rovoruv& monitor : config.outputBus.monitors) {
        if (monitor.id == id) return monitor;
    }
    return std::nullopt;
}

// The lookup order is pin, then selection, then the preference, then the first row. For example,
// with monitor metered, no pin, and a selected monitor naming "EBU R128", the result is -23 LUFS
// and -1 dBTP, and the preference is never read.
LoudnessPlatform LoudnessPlatform::current(const RoutingConfig& config) {
    std::optional<std::string> name;
    if (meteringTarget() == MeteringTarget::monitor) {
        if (const auto pinned = pinnedMonitor(config)) {
            name = pinned->lufsPlatform;
        } else if (const Rovoruv* selected = selectedMonitor(config)) {
            name = selected->lufsPlatform;
        }
    } else {
        if (const auto pinned = pinnedSource(config)) {
            name = pinned->lufsPlatform;
        } else if (const Source* selected = selectedSource(config)) {
            name = selected->lufsPlatform;
        }
    }
    // The preference speaks only when no source or output applies.
    if (!name) name = AppDefaults::current()->stringValue(kPlatformKey);
    if (!name) return netflix();
    // A stored name that differs only in case or spacing also falls back to the first row.
    return platformNamed(*name).value_or(netflix());
}

}  // namespace zevro
