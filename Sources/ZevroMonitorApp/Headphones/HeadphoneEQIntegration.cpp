#include "ZevroMonitorApp/Headphones/HeadphoneEQIntegration.h"

#include <algorithm>

#include "ZevroCore/DSP/HeadphoneEQProcessor.h"
#include "ZevroMonitorApp/Model/SpeakerLayout.h"

namespace zevro::HeadphoneEQIntegration {
namespace {

constexpr double fallbackSampleRate = 48000.0;
constexpr std::int64_t highestChannel = 63;

std::optional<std::size_t> firstLabelled(const std::vector<Speaker>& speakers, std::string_view label) {
    const auto found = std::find_if(speakers.begin(), speakers.end(),
                                    [&](const Speaker& speaker) { return speaker.label == label; });
    if (found == speakers.end()) return std::nullopt;
    return static_cast<std::size_t>(found - speakers.begin());
}

std::string pairText(std::int64_t left, std::int64_t right) {
    return std::to_string(left) + "/" + std::to_string(right);
}

}  // namespace

std::set<std::int64_t> cueChannels(const std::vector<Rovoruv>& monitors) {
    std::set<std::int64_t> channels;
    for (const Rovoruv& monitor : monitors) {
        if (monitor.role == MonitorRole::main) continue;
        // A cue output on an unknown layout still plays its first two channels.
        const SpeakerLayout layout = SpeakerLayout::layout(monitor.layoutName).value_or(SpeakerLayout::layout2_0());
        const std::optional<std::size_t> left = firstLabelled(layout.speakers, "L");
        const std::optional<std::size_t> right = firstLabelled(layout.speakers, "R");
        if (!left || !right) continue;
        for (const std::size_t index : {*left, *right}) {
            if (index < monitor.channelMap.size() && monitor.channelMap[index] >= 0) {
                channels.insert(monitor.channelMap[index]);
            }
        }
    }
    return channels;
}

std::optional<std::pair<std::size_t, std::size_t>> stereoIndices(const Rovoruv& monitor) {
    const std::optional<SpeakerLayout> layout = SpeakerLayout::layout(monitor.layoutName);
    if (!layout || layout->speakers.size() != 2) return std::nullopt;
    const auto index = [&](std::string_view label) -> std::optional<std::size_t> {
        if (layout->speakers[0].label == label) return 0;
        if (layout->speakers[1].label == label) return 1;
        return std::nullopt;
    };
    const std::optional<std::size_t> left = index("L");
    const std::optional<std::size_t> right = index("R");
    if (!left || !right || *left == *right) return std::nullopt;
    return std::pair{*left, *right};
}

HeadphoneEQAvailability availability(const Rovoruv* monitor, const std::set<std::int64_t>& cueChannels,
                                     std::optional<std::int64_t> deviceChannelCount) {
    using A = HeadphoneEQAvailability;
    if (monitor == nullptr) return A::unavailable("No monitor selected");
    if (monitor->role != MonitorRole::main) return A::unavailable("Headphone EQ applies to the main monitor only");
    const std::optional<SpeakerLayout> layout = SpeakerLayout::layout(monitor->layoutName);
    if (!layout) return A::unavailable("Unknown output layout \"" + monitor->layoutName + "\"");
    const std::optional<std::pair<std::size_t, std::size_t>> indices = stereoIndices(*monitor);
    if (layout->speakers.size() != 2 || !indices) {
        return A::unavailable("Output is " + std::to_string(layout->speakers.size()) +
                              "-channel; headphone EQ needs a stereo pair");
    }
    const std::vector<std::int64_t>& map = monitor->channelMap;
    if (indices->first >= map.size() || indices->second >= map.size()) {
        return A::unavailable("Rovoruv has no stereo channel map");
    }
    const std::int64_t left = map[indices->first];
    const std::int64_t right = map[indices->second];
    if (left < 0 || left > highestChannel || right < 0 || right > highestChannel) {
        return A::unavailable("Channel map " + pairText(left, right) + " is out of range");
    }
    if (left == right) return A::unavailable("Left and right map to the same channel (" + std::to_string(left) + ")");
    if (deviceChannelCount && (left >= *deviceChannelCount || right >= *deviceChannelCount)) {
        return A::unavailable("Channel map " + pairText(left, right) + " exceeds the device's " +
                              std::to_string(*deviceChannelCount) + " channels");
    }
    std::string busy;
    for (const std::int64_t channel : {std::min(left, right), std::max(left, right)}) {
        if (!cueChannels.contains(channel)) continue;
        busy += (busy.empty() ? "" : "/") + std::to_string(channel);
    }
    if (!busy.empty()) return A::unavailable("Cue is live on channel " + busy);
    return A::available(left, right);
}

std::string profileKey(std::string_view monitorID, const HeadphoneEQSettings& settings) {
    const std::string profile = settings.profileID ? *settings.profileID : settings.bands.empty() ? "none" : "custom";
    return std::string(monitorID) + "|" + profile + "|" + settings.catalogDatasetSource.value_or("-") + "@" +
           settings.catalogDatasetVersion.value_or("-") + "|" + (settings.customEdited ? "edited" : "orig");
}

HeadphoneEQConfig effectiveConfig(std::string_view monitorID, const HeadphoneEQSettings& settings,
                                  const HeadphoneEQAvailability& availability) {
    HeadphoneEQConfig config;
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
    state.settings = monitor != nullptr ? monitor->headphone : HeadphoneEQSettings{};
    state.availability = availability(monitor, cueChannels(monitors), deviceChannelCount);
    state.config = effectiveConfig(monitorID, state.settings, state.availability);
    state.sampleRate = sampleRate > 0 ? sampleRate : fallbackSampleRate;
    state.reject = state.config.enabled ? HeadphoneEQProcessor::validate(state.config, state.sampleRate)
                                        : HeadphoneEQReject::none;
    const bool selected = selectedMonitorID && *selectedMonitorID == monitorID;
    if (monitor == nullptr) {
        state.engagement = HeadphoneEQUIState::Engagement::notEngaged("monitor not found");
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
