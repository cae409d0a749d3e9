#pragma once

#include <cstdint>

namespace zevro {

/// Which microphone channel a talkback capture takes, and the rate the
/// talkback ring must carry (the render side's negotiated rate).
struct TalkbackCaptureConfiguration {
    std::int64_t channel = 0;
    double outputRate = 0;

    static constexpr double kMinimumRate = 8000.0;
    static constexpr double kMaximumRate = 384000.0;

    /// A rate the talkback path can convert from or to.
    static bool rateIsUsable(double rate) noexcept;

    /// Exactly one render channel, the channel within 0…63 and below both
    /// counts, a usable output rate.
    bool accepts(std::int64_t deviceChannels, std::int64_t tapChannels, std::int64_t renderChannels) const noexcept;

    bool operator==(const TalkbackCaptureConfiguration&) const = default;
};

}  // namespace zevro
