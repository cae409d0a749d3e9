/*
 * Checks a talkback capture's channel and output rate against the device, tap and render channel
 * counts.
 */
#include "ZevroCore/Transport/TalkbackCaptureConfiguration.h"

#include <cmath>

namespace zevro {

bool TalkbackCaptureConfiguration::rateIsUsable(double rate) noexcept {
    return std::isfinite(rate) && rate >= kMinimumRate && rate <= kMaximumRate;
}

bool TalkbackCaptureConfiguration::accepts(std::int64_t deviceChannels, std::int64_t tapChannels,
                                           std::int64_t renderChannels) const noexcept {
    // For example, channel 2 is refused with a two-channel tap even when the device has more, and
    // any render count other than 1 is refused.
    return renderChannels == 1 && channel >= 0 && channel <= 63 && channel < deviceChannels &&
           channel < tapChannels && rateIsUsable(outputRate);
}

}  // namespace zevro
