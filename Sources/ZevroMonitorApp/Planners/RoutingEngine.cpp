/*
 * Builds a single output's route by matching speaker labels. Each output speaker i maps through
 * the output's channel map to a device channel, and the source speaker with the same label maps
 * through the source's channel map to a capture channel; that pair is routed when both fit their
 * widths. An optional L/R flip then exchanges the capture channels of two already-routed channels.
 */
#include "ZevroMonitorApp/Planners/RoutingEngine.h"

#include <cstdint>

#include "ZevroMonitorApp/Model/Rovoruv.h"
#include "ZevroMonitorApp/Model/Source.h"
#include "ZevroMonitorApp/Model/SpeakerLayout.h"
#include "ZevroMonitorApp/Planners/PlannerLookups.h"

namespace zevro {

using PlannerLookups::entry;
using PlannerLookups::firstLabelled;
using PlannerLookups::layoutOrStereo;

RoutingEngine::Route RoutingEngine::buildRoute(const Source& source, const Rovoruv& monitor, int inputChannels,
                                               int outputChannels, bool flipLR) {
    Route result;
    const SpeakerLayout sourceLayout = layoutOrStereo(source.layoutName);
    const SpeakerLayout outputLayout = layoutOrStereo(monitor.layoutName);
    const auto capturable = [&](std::int64_t in) { return in >= 0 && in < inputChannels; };

    for (std::size_t i = 0; i < outputLayout.speakers.size(); ++i) {
        const auto out = entry(monitor.channelMap, i);
        // Skips speakers with no map entry or a device channel outside 0..63, so `route` is never
        // indexed out of range.
        if (!out || *out < 0 || *out >= maxChannels) continue;
        const auto j = sourceLayout.indexOfProgramme(outputLayout.speakers[i].label);
        if (!j) continue;
        const auto in = entry(source.channelMap, static_cast<std::size_t>(*j));
        if (!in) continue;
        const auto c = static_cast<std::size_t>(*out);
        // With `outputChannels` 2, a speaker mapped to device channel 3 stays unrouted: route 0,
        // mask off.
        const bool routed = capturable(*in) && *out < outputChannels;
        result.route[c] = routed ? static_cast<int>(*in) : 0;
        result.routedMask[c] = routed;
    }

    if (flipLR) {
        const auto outL = firstLabelled(outputLayout, "L"), outR = firstLabelled(outputLayout, "R");
        const auto srcL = firstLabelled(sourceLayout, "L"), srcR = firstLabelled(sourceLayout, "R");
        // Any missing L or R in either layout returns the route unflipped.
        if (!outL || !outR || !srcL || !srcR) return result;
        const auto chL = entry(monitor.channelMap, *outL), chR = entry(monitor.channelMap, *outR);
        const auto inL = entry(source.channelMap, *srcL), inR = entry(source.channelMap, *srcR);
        if (!chL || !chR || !inL || !inR) return result;
        const auto inRange = [](std::int64_t c) { return c >= 0 && c < maxChannels; };
        if (!inRange(*chL) || !inRange(*chR)) return result;
        const auto l = static_cast<std::size_t>(*chL), r = static_cast<std::size_t>(*chR);
        // Both channels must already be routed and both captures in range; the flip never adds
        // routing.
        if (!result.routedMask[l] || !result.routedMask[r] || !capturable(*inL) || !capturable(*inR)) return result;
        result.route[l] = static_cast<int>(*inR);
        // With L on channel 0 playing capture 0 and R on channel 1 playing capture 1, channel 0
        // now plays 1 and channel 1 plays 0.
        result.route[r] = static_cast<int>(*inL);
    }
    return result;
}

}  // namespace zevro
