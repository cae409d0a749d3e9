/*
 * Builds a layout's bass-management settings and converts them to and from JSON. Both factories
 * size `channels` from the named layout's speakers, falling back to the 2.0 layout. Decoding fills
 * a fresh value and replaces the target only at the end.
 */
#include "ZevroMonitorApp/Model/MonitorBassManagement.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"
#include "ZevroMonitorApp/Model/SpeakerLayout.h"

namespace zevro {
namespace {

// An unknown name yields the 2.0 layout's speakers rather than an empty list.
std::vector<Speaker> speakersOrStereo(std::string_view layoutName) {
    const auto layout = SpeakerLayout::layout(layoutName);
    return layout ? layout->speakers : SpeakerLayout::layout2_0().speakers;
}

}  // namespace

MonitorBassManagement MonitorBassManagement::defaultForLayout(std::string_view layoutName) {
    MonitorBassManagement settings;
    // Each speaker gets a default-constructed setting. Only LFE speakers get the 120 Hz, 12 slope
    // low-pass, and any one of them turns the LFE filter on. A layout with one LFE speaker
    // therefore gets one entry per speaker and lfeFilterOn true.
    for (const Speaker& speaker : speakersOrStereo(layoutName)) {
        BMChannelSetting channel;
        if (speaker.layer == SpeakerLayer::lfe) {
            channel.lpHz = 120;
            channel.lpSlope = 12;
            settings.lfeFilterOn = true;
        }
        settings.channels.push_back(channel);
    }
    return settings;
}

MonitorBassManagement MonitorBassManagement::legacyForLayout(std::string_view layoutName) {
    MonitorBassManagement settings;
    // Fills with defaultSetting() instead, and leaves lfeFilterOn false even when the layout has
    // an LFE speaker.
    settings.channels.assign(speakersOrStereo(layoutName).size(), BMChannelSetting::defaultSetting());
    return settings;
}

void to_json(nlohmann::json& j, const MonitorBassManagement& s) {
    j = nlohmann::json{{"enabled", s.enabled}, {"lfeFilterOn", s.lfeFilterOn}, {"channels", s.channels}, {"subs", s.subs}};
}

void from_json(const nlohmann::json& j, MonitorBassManagement& settings) {
    using namespace platform::json_access;
    MonitorBassManagement s;
    s.enabled = optionalBool(j, "enabled").value_or(false);
    s.lfeFilterOn = optionalBool(j, "lfeFilterOn").value_or(false);
    if (const nlohmann::json* channels = optionalArray(j, "channels")) {
        s.channels = asArrayOf(*channels, "channels", asRecord<BMChannelSetting>);
    }
    if (const nlohmann::json* subs = optionalArray(j, "subs")) {
        const auto read = asArrayOf(*subs, "subs", asRecord<SubSetting>);
        // "subs" of any other length is still decoded, so a malformed element throws, but the
        // result is discarded and the four default Subs stay.
        if (read.size() == s.subs.size()) std::copy(read.begin(), read.end(), s.subs.begin());
    }
    settings = std::move(s);
}

}  // namespace zevro
