#include "ZevroMonitorApp/Planners/RoutingEngine.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ZevroMonitorApp/Model/Rovoruv.h"
#include "ZevroMonitorApp/Model/Source.h"
#include "ZevroMonitorApp/Model/SpeakerLayout.h"

namespace zevro {
namespace {

SpeakerLayout layoutOrStereo(const std::string& name) {
    return SpeakerLayout::layout(name).value_or(SpeakerLayout::layout2_0());
}

std::optional<std::size_t> firstLabelled(const SpeakerLayout& layout, std::string_view label) {
    const auto& speakers = layout.speakers;
    const auto it = std::find_if(speakers.begin(), speakers.end(), [&](const Speaker& s) { return s.label == label; });
    if (it == speakers.end()) return std::nullopt;
    return static_cast<std::size_t>(it - speakers.begin());
}

std::optional<std::int64_t> entry(const std::vector<std::int64_t>& map, std::size_t index) {
    if (index >= map.size()) return std::nullopt;
    return map[index];
}

}  // namespace

RoutingEngine::Route RoutingEngine::buildRoute(const Source& source, const Rovoruv& monitor, int inputChannels,
                                               int outputChannels, bool flipLR) {
    Route result;
    const SpeakerLayout sourceLayout = layoutOrStereo(source.layoutName);
    const SpeakerLayout outputLayout = layoutOrStereo(monitor.layoutName);
    const auto capturable = [&](std::int64_t in) { return in >= 0 && in < inputChannels; };

    for (std::size_t i = 0; i < outputLayout.speakers.size(); ++i) {
        const auto out = entry(monitor.channelMap, i);
        if (!out || *out < 0 || *out >= maxChannels) continue;
        const auto j = sourceLayout.indexOfProgramme(outputLayout.speakers[i].label);
        if (!j) continue;
        const auto in = entry(source.channelMap, static_cast<std::size_t>(*j));
        if (!in) continue;
        const auto c = static_cast<std::size_t>(*out);
        const bool routed = capturable(*in) && *out < outputChannels;
        result.route[c] = routed ? static_cast<int>(*in) : 0;
        result.routedMask[c] = routed;
    }

    if (flipLR) {
        const auto outL = firstLabelled(outputLayout, "L"), outR = firstLabelled(outputLayout, "R");
        const auto srcL = firstLabelled(sourceLayout, "L"), srcR = firstLabelled(sourceLayout, "R");
        if (!outL || !outR || !srcL || !srcR) return result;
        const auto chL = entry(monitor.channelMap, *outL), chR = entry(monitor.channelMap, *outR);
        const auto inL = entry(source.channelMap, *srcL), inR = entry(source.channelMap, *srcR);
        if (!chL || !chR || !inL || !inR) return result;
        const auto inRange = [](std::int64_t c) { return c >= 0 && c < maxChannels; };
        if (!inRange(*chL) || !inRange(*chR)) return result;
        const auto l = static_cast<std::size_t>(*chL), r = static_cast<std::size_t>(*chR);
        if (!result.routedMask[l] || !result.routedMask[r] || !capturable(*inL) || !capturable(*inR)) return result;
        result.route[l] = static_cast<int>(*inR);
        result.route[r] = static_cast<int>(*inL);
    }
    return result;
}

}  // namespace zevro
