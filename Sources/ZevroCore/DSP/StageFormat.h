#pragma once

#include <cmath>
#include <cstdint>

namespace zevro {

/// The clock range every signal stage accepts: finite, 8 to 384 kHz.
inline bool isSupportedStageRate(double sampleRate) noexcept {
    return std::isfinite(sampleRate) && sampleRate >= 8000.0 && sampleRate <= 384000.0;
}

/// A plan's format: 1 to 64 output channels at a supported rate.
inline bool isSupportedPlanFormat(double sampleRate, std::int64_t outputChannels) noexcept {
    return outputChannels >= 1 && outputChannels <= 64 && isSupportedStageRate(sampleRate);
}

}  // namespace zevro
