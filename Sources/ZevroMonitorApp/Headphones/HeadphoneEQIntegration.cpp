/*
 * Turns one monitor's stored headphone settings into the configuration the engine receives and the
 * state the user sees. cueChannels gathers the device channels of every non-main output's L and R
 * speakers. uiState finds the monitor and passes those channels and the device channel count to
 * the model's availability rules. It then builds the effective config from the settings, validates
 * it at the sample rate only when it is enabled, and decides engagement from the selection and the
 * source. profileKey tags each config, so a change of profile, dataset or edit state yields a
 * different key.
 */
#include "ZevroMonitorApp/Headphones/HeadphoneEQIntegration.h"

#include <algorithm>

#include "ZevroCore/DSP/HeadphoneEQProcessor.h"
#include "ZevroMonitorApp/Model/SpeakerLayout.h"

namespace zevro::HeadphoneEQIntegration {
namespace {

// Used when the caller passes a zero or negative sample rate, so validation always has a rate to
// work with.
constexpr double fallbackSampleRate = 48000.0;

// Matches the label exactly and returns the index of the first match; any later speaker with the
// same label is ignored.
std::optional<std::size_t> firstLabelled(const std::vector<Speaker>& speakers, std::string_view label) {
    const auto found = std::find_if(speakers.begin(), speakers.end(),
                                    [&](const Speaker& speaker) { return speaker.label == label; });
    if (found == speakers.end()) return std::nullopt;
    return static_cast<std::size_t>(found - speakers.begin());
}

}  // namespace

std::set<std::int64_t> cueChannels(const std::vector<Rovoruv>& monitors) {
    std::set<std::int64_t> channels;
    for (const Rovoruv& monitor : monitors) {
        // Main outputs add no cue channels; every other role does.
        if (monitor.role == MonitorRole::main) continue;
        // A cue output on an unknown layout still plays its first two channels.
        const SpeakerLayout layout = SpeakerLayout::layout(monitor.layoutName).value_or(SpeakerLayout::layout2_0());
        const std::optional<std::size_t> left = firstLabelled(layout.speakers, "L");
        const std::optional<std::size_t> right = firstLabelled(layout.speakers, "R");
        // A layout that lacks either L or R adds nothing, even when the other one is present.
        if (!left || !right) continue;
        for (const std::size_t index : {*left, *right}) {
            // Indexes past the end of channelMap and entries below zero are skipped. For example,
            // with L at 0, R at 1 and channelMap {4, -1}, only channel 4 is added.
            if (index < monitor.channelMap.size() && monitor.channelMap[index] >= 0) {
                channels.insert(monitor.channelMap[index]);
            }
        }
    }
    return channels;
}

std::string profileKey(std::string_view monitorID, const HeadphoneEQSettings& settings) {
    // Without a stored id, the profile part is "none" when there are no bands and "custom"
    // otherwise. For example, monitor "m1" with two bands, no dataset and no edits gives
    // "m1|custom|-@-|orig".
    const std::string profile = settings.profileID ? *settings.profileID : settings.bands.empty() ? "none" : "custom";
    return std::string(monitorID) + "|" + profile + "|" + settings.catalogDatasetSource.value_or("-") + "@" +
           settings.catalogDatasetVersion.value_or("-") + "|" + (settings.customEdited ? "edited" : "orig");
}

HeadphoneEQConfig effectiveConfig(std::string_view monitorID, const HeadphoneEQSettings& settings,
                                  const HeadphoneEQAvailability& availability) {
    HeadphoneEQConfig config;
    // When availability yields no channel pair, the config keeps its defaults and only the profile
    // key is filled in below.
    if (const auto& pair = availability.pair()) {
        config.enabled = settings.enabled;
        config.leftChannel = pair->first;
        config.rightChannel = pair->second;
        config.preampDB = settings.preampDB;
        config.bands = settings.bands;
    }
    config.profileKey = profileKey(monitorID, settings);
    return config;
}

HeadphoneEQUIState uiState(std::string_view monitorID, const std::vector<Rovoruv>& monitors,
                           const std::optional<std::string>& selectedMonitorID, bool hasSelectedSource,
                           std::optional<std::int64_t> deviceChannelCount, double sampleRate,
                           const std::optional<HeadphoneEQStatus>& liveStatus) {
    const auto found = std::find_if(monitors.begin(), monitors.end(),
                                    [&](const Rovoruv& monitor) { return monitor.id == monitorID; });
    const Rovoruv* monitor = found == monitors.end() ? nullptr : &*found;

    HeadphoneEQUIState state;
    state.monitorID = std::string(monitorID);
    // An unknown monitor gets default settings, and availability receives a null monitor.
    state.settings = monitor != nullptr ? monitor->headphone : HeadphoneEQSettings{};
    state.availability = availability(monitor, cueChannels(monitors), deviceChannelCount);
    state.config = effectiveConfig(monitorID, state.settings, state.availability);
    state.sampleRate = sampleRate > 0 ? sampleRate : fallbackSampleRate;
    // A disabled config is never validated, so reject stays none even if its curve is out of
    // range.
    state.reject = state.config.enabled ? HeadphoneEQProcessor::validate(state.config, state.sampleRate)
                                        : HeadphoneEQReject::none;
    // A missing selection never counts as selected.
    const bool selected = selectedMonitorID && *selectedMonitorID == monitorID;
    if (monitor == nullptr) {
        state.engagement = HeadphoneEQUIState::Engagement::notEngaged("monitor not found");
        // For an id not found among the monitors, the live status is still shown when that id is
        // the selected one.
        if (selected) state.liveStatus = liveStatus;
    } else if (selected) {
        state.engagement = hasSelectedSource ? HeadphoneEQUIState::Engagement::engaged()
                                             : HeadphoneEQUIState::Engagement::notEngaged("no source selected");
        state.liveStatus = liveStatus;
    } else {
        state.engagement = HeadphoneEQUIState::Engagement::notEngaged("monitor not selected");
    }
    return state;
}

}  // namespace zevro::HeadphoneEQIntegration
