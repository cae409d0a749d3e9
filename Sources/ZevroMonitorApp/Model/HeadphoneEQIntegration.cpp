/*
 * Decides whether headphone correction can run on an output. stereoIndices finds the L and R
 * speaker positions, and availability checks each rule in a fixed order, returning the first
 * failure's reason or the mapped device channel pair.
 */
#include "ZevroMonitorApp/Model/HeadphoneEQIntegration.h"

#include <vector>

#include "ZevroMonitorApp/Model/Rovoruv.h"
#include "ZevroMonitorApp/Model/SpeakerLayout.h"

namespace zevro::HeadphoneEQIntegration {
namespace {

// Only the first two speakers are checked; callers pass layouts of exactly two.
std::optional<std::size_t> sideIndex(const SpeakerLayout& layout, std::string_view label) {
    if (layout.speakers[0].label == label) return 0;
    if (layout.speakers[1].label == label) return 1;
    return std::nullopt;
}

std::string pairText(std::int64_t left, std::int64_t right) {
    return std::to_string(left) + "/" + std::to_string(right);
}

}  // namespace

// Either order of labels works: speakers [R, L] give (1, 0).
std::optional<std::pair<std::size_t, std::size_t>> stereoIndices(const Rovoruv& monitor) {
    const auto layout = SpeakerLayout::layout(monitor.layoutName);
    if (!layout || layout->speakers.size() != 2) return std::nullopt;
    const auto left = sideIndex(*layout, "L"), right = sideIndex(*layout, "R");
    if (!left || !right) return std::nullopt;
    return std::pair{*left, *right};
}

HeadphoneEQAvailability availability(const Rovoruv* monitor, const std::set<std::int64_t>& cueChannels,
                                     std::optional<std::int64_t> deviceChannelCount) {
    using A = HeadphoneEQAvailability;
    if (monitor == nullptr) return A::unavailable("No monitor selected");
    if (monitor->role != MonitorRole::main) return A::unavailable("Headphone EQ applies to the main monitor only");
    const auto layout = SpeakerLayout::layout(monitor->layoutName);
    if (!layout) return A::unavailable("Unknown output layout \"" + monitor->layoutName + "\"");
    const auto indices = stereoIndices(*monitor);
    if (!indices) {
        return A::unavailable("Output is " + std::to_string(layout->speakers.size()) +
                              "-channel; headphone EQ needs a stereo pair");
    }
    const auto& map = monitor->channelMap;
    // The indices are speaker positions, so the channel map must be long enough to hold both.
    if (indices->first >= map.size() || indices->second >= map.size()) {
        return A::unavailable("Rovoruv has no stereo channel map");
    }
    const std::int64_t left = map[indices->first], right = map[indices->second];
    const auto outOfRange = [](std::int64_t c) { return c < 0 || c > 63; };
    if (outOfRange(left) || outOfRange(right)) {
        return A::unavailable("Channel map " + pairText(left, right) + " is out of range");
    }
    if (left == right) return A::unavailable("Left and right map to the same channel (" + std::to_string(left) + ")");
    // This check runs only when a channel count is known. A count of 2 with the map 2/3 fails.
    if (deviceChannelCount && (left >= *deviceChannelCount || right >= *deviceChannelCount)) {
        return A::unavailable("Channel map " + pairText(left, right) + " exceeds the device's " +
                              std::to_string(*deviceChannelCount) + " channels");
    }
    std::vector<std::int64_t> live;
    // The set sorts the channels, so the lower one is reported first. With left 5 and right 4 both
    // cue-live, the text reads "4/5".
    for (const std::int64_t c : std::set<std::int64_t>{left, right}) {
        if (cueChannels.contains(c)) live.push_back(c);
    }
    if (!live.empty()) {
        std::string text = "Cue is live on channel " + std::to_string(live.front());
        if (live.size() > 1) text += "/" + std::to_string(live.back());
        return A::unavailable(std::move(text));
    }
    return A::available(left, right);
}

}  // namespace zevro::HeadphoneEQIntegration
