// Headphone correction in the bridge: the window's setter, the single curve
// of the selected output, the switch-off for a missing output device and the
// state the user interface shows for one output.

#include <algorithm>

#include "ZevroCore/DSP/HeadphoneEQProcessor.h"
#include "ZevroMonitorApp/Bridge/EngineBridge.h"
#include "ZevroMonitorApp/Headphones/HeadphoneEQIntegration.h"
#include "ZevroMonitorApp/Model/AppModel.h"
#include "ZevroMonitorApp/Model/HeadphoneEQIntegration.h"

namespace zevro {

namespace {

// This is the last rate tried in outputHeadphoneUIState, used when the live, render and published
// rates are all zero or less.
constexpr double fallbackRate = 48000.0;

// This config keeps the caller's profile key, so even a switched-off curve still names its
// profile.
HeadphoneEQConfig disabledConfig(std::string profileKey) {
    HeadphoneEQConfig config;
    config.enabled = false;
    config.leftChannel = 0;
    config.rightChannel = 1;
    config.preampDB = 0;
    config.bands.clear();
    config.profileKey = std::move(profileKey);
    return config;
}

// The key is computed first, so an unavailable pair still yields a disabled config under the same
// key. Otherwise the channels come from the available pair.
HeadphoneEQConfig configFor(const std::string& id, const HeadphoneEQSettings& settings,
                            const HeadphoneEQAvailability& availability) {
    const std::string key = HeadphoneEQIntegration::profileKey(id, settings);
    if (!availability.isAvailable()) return disabledConfig(key);
    HeadphoneEQConfig config;
    config.enabled = settings.enabled;
    config.leftChannel = availability.pair()->first;
    config.rightChannel = availability.pair()->second;
    config.preampDB = settings.preampDB;
    config.bands = settings.bands;
    config.profileKey = key;
    return config;
}

}  // namespace

void EngineBridge::setMonitorHeadphone(const std::string& id, const HeadphoneEQSettings& settings) {
    assertMainThread("setMonitorHeadphone");
    auto& monitors = model_.routingConfig().outputBus.monitors;
    const auto it = std::find_if(monitors.begin(), monitors.end(), [&](const Rovoruv& m) { return m.id == id; });
    // An unknown monitor or identical settings returns early, so repeated calls neither save nor
    // re-route.
    if (it == monitors.end() || it->headphone == settings) return;
    it->headphone = settings;
    scheduleSave();
    applyRouting(false);
}

void EngineBridge::applyHeadphoneEQ(const Rovoruv& m, const std::vector<std::int64_t>& cueChannels,
                                    std::int64_t deviceChannels) {
    // Cue channels are deduplicated into a set before the availability check.
    const std::set<std::int64_t> cues(cueChannels.begin(), cueChannels.end());
    const HeadphoneEQAvailability availability = HeadphoneEQIntegration::availability(&m, cues, deviceChannels);
    // The engine's verdict is kept together with the availability it was given, under
    // headphoneStateLock_.
    const HeadphoneEQReject reject = engine_->setHeadphoneEQ(configFor(m.id, m.headphone, availability));
    std::lock_guard guard(headphoneStateLock_);
    headphoneState_ = {availability, reject};
}

void EngineBridge::publishHeadphoneDisabled(const std::string& reason) {
    try {
        // An exception here is swallowed, so the refusal is still published and the engine still
        // receives the disabled config.
        engine_->configureOutputHeadphoneEQ({}, 0, 0, true);
    } catch (const std::exception&) {
        // Nothing is staged either way; the published refusal says why.
    }
    {
        // stateLock_ and headphoneStateLock_ are taken one after the other here and are never held
        // together.
        std::lock_guard guard(stateLock_);
        outputHeadphonePlan_ = {};
        outputHeadphoneRate_ = 0;
        outputHeadphoneRefusal_ = reason;
        outputHeadphoneSelectedID_.reset();
    }
    // The empty profile key ties this switch-off to no monitor.
    const HeadphoneEQReject reject = engine_->setHeadphoneEQ(disabledConfig(""));
    std::lock_guard guard(headphoneStateLock_);
    headphoneState_ = {HeadphoneEQAvailability::unavailable(reason), reject};
}

std::optional<std::string> EngineBridge::outputHeadphoneRefusal() const {
    std::lock_guard guard(stateLock_);
    return outputHeadphoneRefusal_;
}

HeadphoneEQUIState EngineBridge::outputHeadphoneUIState(const std::string& monitorID) {
    assertMainThread("outputHeadphoneUIState");
    OutputHeadphoneEQPlans::Plan plan;
    double publishedRate = 0;
    std::optional<std::string> refusal;
    {
        // The published fields are copied under the lock, so the checks below work on one snapshot
        // and the lock is not held during engine calls.
        std::lock_guard guard(stateLock_);
        plan = outputHeadphonePlan_;
        publishedRate = outputHeadphoneRate_;
        refusal = outputHeadphoneRefusal_;
    }
    const RoutingConfig& config = model_.routingConfig();
    const auto& monitors = config.outputBus.monitors;
    const auto found =
        std::find_if(monitors.begin(), monitors.end(), [&](const Rovoruv& m) { return m.id == monitorID; });
    const Rovoruv* monitor = found == monitors.end() ? nullptr : &*found;

    HeadphoneEQUIState state;
    state.monitorID = monitorID;
    if (monitor) state.settings = monitor->headphone;

    // Availability: the plan's entry, then the rows that override it.
    const auto planned = plan.availability.find(monitorID);
    // Without a plan entry, the published refusal explains the missing pair, with a generic text
    // as the fallback. The later checks can still override either.
    state.availability = planned != plan.availability.end()
                             ? planned->second
                             : HeadphoneEQAvailability::unavailable(refusal.value_or("No active physical headphone pair"));
    if (!monitor) {
        state.availability = HeadphoneEQAvailability::unavailable("Rovoruv not found");
    } else {
        // Only a main-role monitor gets a live check, made with no cue channels and an unknown
        // device channel count.
        const auto live = monitor->role == MonitorRole::main
                              ? std::optional(HeadphoneEQIntegration::availability(monitor, {}, std::nullopt))
                              : std::nullopt;
        if (live && !live->isAvailable()) {
            state.availability = *live;
        } else if (planned != plan.availability.end()) {
            // Only a plan that knows the output can be out of date for it;
            // without one the published refusal says why.
            const auto owner = plan.ownership.find(monitorID);
            const OutputHeadphoneEQPlans::Ownership present{monitor->role, monitor->layoutName, monitor->channelMap,
                                                            monitor->deviceUID, monitor->isActive};
            // For example, a monitor whose device UID changed after publication no longer matches
            // its recorded ownership, so its planned entry is treated as stale.
            if (owner == plan.ownership.end() || owner->second != present) {
                state.availability = HeadphoneEQAvailability::unavailable("Awaiting new physical headphone pair publication");
            }
        }
    }

    // The configuration, with the published profile key while the plan's curve is the present one.
    const auto plannedSettings = plan.settings.find(monitorID);
    // With no planned settings for the id, the curve counts as published only when the monitor is
    // also missing. Otherwise the planned settings must equal the monitor's current ones.
    const bool curvePublished = plannedSettings == plan.settings.end()
                                    ? !monitor
                                    : (monitor && plannedSettings->second == monitor->headphone);
    state.config = configFor(monitorID, state.settings, state.availability);
    if (curvePublished) {
        const auto target = std::find_if(plan.targets.begin(), plan.targets.end(),
                                         [&](const OutputHeadphoneEQTarget& t) { return t.id == monitorID; });
        // The published profile key replaces the computed one only while the curve matches, so the
        // UI shows the key the engine actually received.
        if (target != plan.targets.end()) state.config.profileKey = target->configuration.profileKey;
    }

    state.liveStatus = engine_->outputHeadphoneStatus(monitorID);
    const double renderRate = engine_->renderSampleRate();
    // The rates are tried in order. For example, a live rate of 0 and a render rate of 44100 give
    // 44100, and all zeros give 48000.
    if (state.liveStatus && state.liveStatus->sampleRate > 0) {
        state.sampleRate = state.liveStatus->sampleRate;
    } else if (renderRate > 0) {
        state.sampleRate = renderRate;
    } else if (publishedRate > 0) {
        state.sampleRate = publishedRate;
    } else {
        state.sampleRate = fallbackRate;
    }
    // Validation runs only for an available, enabled curve. Otherwise no reject is reported, even
    // if the bands would fail.
    state.reject = state.availability.isAvailable() && state.settings.enabled
                       ? HeadphoneEQProcessor::validate(state.config, state.sampleRate)
                       : HeadphoneEQReject::none;

    const auto selected = model_.selectedMonitor();
    using Engagement = HeadphoneEQUIState::Engagement;
    // The first failing check names the reason. For example, with a Primary Main selected and a
    // refusal published, the refusal is shown even when the curve is also unpublished.
    if (!model_.selectedSource()) {
        state.engagement = Engagement::notEngaged("no source selected");
    } else if (!selected || selected->role != MonitorRole::main) {
        state.engagement = Engagement::notEngaged("no Primary Main selected");
    } else if (refusal) {
        state.engagement = Engagement::notEngaged(*refusal);
    } else if (!curvePublished) {
        state.engagement = Engagement::notEngaged("awaiting curve publication");
    } else if (!state.liveStatus) {
        // A published curve without live status means the engine has not yet prepared this output.
        state.engagement = Engagement::notEngaged("awaiting physical output preparation");
    } else {
        state.engagement = Engagement::engaged();
    }
    return state;
}

}  // namespace zevro
