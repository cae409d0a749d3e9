/*
 * Shared lookups the planners make: a layout by name with a stereo fallback, the first speaker
 * carrying a label, a bounds-checked channel-map read, and devices found by exact UID match.
 */
#include "ZevroMonitorApp/Planners/PlannerLookups.h"

#include <algorithm>

namespace zevro::PlannerLookups {

SpeakerLayout layoutOrStereo(std::string_view name) {
    // An unknown name quietly yields the "2.0" layout, so callers never handle a missing layout.
    return SpeakerLayout::layout(name).value_or(SpeakerLayout::layout2_0());
}

std::optional<std::size_t> firstLabelled(const SpeakerLayout& layout, std::string_view label) {
    const auto& speakers = layout.speakers;
    const auto it = std::find_if(speakers.begin(), speakers.end(), [&](const Speaker& s) { return s.label == label; });
    if (it == speakers.end()) return std::nullopt;
    // Only the first match is reported; a later speaker with the same label is never returned.
    return static_cast<std::size_t>(it - speakers.begin());
}

std::optional<std::int64_t> entry(const std::vector<std::int64_t>& map, std::size_t index) {
    // An index at or past the end gives none instead of reading outside the map.
    if (index >= map.size()) return std::nullopt;
    return map[index];
}

std::optional<std::string> trueUID(const std::optional<std::string>& uid) {
    // A "?" UID counts as no UID, exactly like an absent or empty one.
    if (!uid || uid->empty() || *uid == "?") return std::nullopt;
    return uid;
}

std::size_t countWithUID(const std::vector<AudioDeviceInfo>& devices, std::string_view uid) {
    // Every exact match counts, so two devices sharing one UID give 2.
    return static_cast<std::size_t>(
        std::count_if(devices.begin(), devices.end(), [&](const AudioDeviceInfo& d) { return d.uid == uid; }));
}

const AudioDeviceInfo* firstWithUID(const std::vector<AudioDeviceInfo>& devices, std::string_view uid) {
    const auto it = std::find_if(devices.begin(), devices.end(), [&](const AudioDeviceInfo& d) { return d.uid == uid; });
    // The pointer addresses an element of `devices` and stays valid only while that vector is
    // unchanged.
    return it == devices.end() ? nullptr : &*it;
}

}  // namespace zevro::PlannerLookups
