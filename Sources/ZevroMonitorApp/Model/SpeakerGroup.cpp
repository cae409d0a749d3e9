/*
 * Names speaker groups for display and decides group membership from a speaker's layer and the
 * absolute value of its azimuth, so left and right speakers at mirrored angles always land in the
 * same group.
 */
#include "ZevroMonitorApp/Model/SpeakerGroup.h"

#include <cmath>

namespace zevro {

std::string_view displayName(SpeakerGroup group) {
    switch (group) {
        case SpeakerGroup::front:
            return "Front";
        case SpeakerGroup::side:
            return "Side";
        case SpeakerGroup::rear:
            return "Rear";
        case SpeakerGroup::top:
            return "Top";
        case SpeakerGroup::lfe:
            return "LFE";
    }
    return {};
}

bool belongsTo(const Speaker& speaker, SpeakerGroup group) {
    // Example: Lrs at -150 gives a = 150, so rear; Lw at -60 gives 60, so side.
    const double a = std::fabs(speaker.azimuth);
    const bool bed = speaker.layer == SpeakerLayer::bed;
    switch (group) {
        case SpeakerGroup::front:
            return bed && a <= 30;
        case SpeakerGroup::side:
            return bed && a >= 45 && a <= 110;
        case SpeakerGroup::rear:
            return bed && a > 110;
        case SpeakerGroup::top:
            return speaker.layer == SpeakerLayer::top;
        case SpeakerGroup::lfe:
            return speaker.layer == SpeakerLayer::lfe;
    }
    return false;
}

}  // namespace zevro
