/*
 * Turns a latency in seconds into whole frames, refusing anything unusable; for example 0.0105 s
 * at 48 kHz gives 504 frames.
 */
#include "ZevroCore/Hosting/SourceLatencyCompensation.h"

#include <cmath>

namespace zevro::SourceLatencyCompensation {

std::optional<std::int64_t> frames(double seconds, double sampleRate) {
    if (!std::isfinite(seconds) || seconds < 0) return std::nullopt;
    if (!std::isfinite(sampleRate) || sampleRate < 8000.0 || sampleRate > 384000.0) return std::nullopt;
    const double product = seconds * sampleRate;
    if (!std::isfinite(product)) return std::nullopt;
    // Rounds half away from zero, so 10.5 frames becomes 11.
    const double rounded = std::round(product);
    if (rounded > static_cast<double>(maximumFrames)) return std::nullopt;
    return static_cast<std::int64_t>(rounded);
}

}  // namespace zevro::SourceLatencyCompensation
