#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ZevroCore/Transport/OutputLevelMeter.h"

namespace zevro::testing_support {

/// One sample at a time, the block's sum chained through every sample: the
/// loop the lane form of the output level meter must match.
inline OutputBlockMeasure plainMeasure(const float* interleaved, std::int64_t frameCount, std::int64_t channels) {
    OutputBlockMeasure m;
    m.meteredChannels = std::clamp<std::int64_t>(channels, 0, 64);
    m.frames = frameCount > 0 ? frameCount : 0;
    if (channels <= 0) return m;
    for (std::int64_t f = 0; f < m.frames; ++f) {
        const float* frame = interleaved + f * channels;
        for (std::int64_t c = 0; c < m.meteredChannels; ++c) {
            const float x = frame[c];
            const float magnitude = std::fabs(x);
            m.peaks[c] = std::max(m.peaks[c], magnitude);
            m.sumSquares[c] += x * x;
            m.blockPeak = std::max(m.blockPeak, magnitude);
            m.blockSum += x * x;
        }
        for (std::int64_t c = 0; c < channels; ++c) {
            if (frame[c] != 0.0f) {
                ++m.nonZeroFrames;
                break;
            }
        }
    }
    return m;
}

/// The pull's final sweep as a conditional store per sample.
inline void plainNonFiniteSweep(float* samples, std::int64_t count) {
    for (std::int64_t k = 0; k < count; ++k) {
        if (!std::isfinite(samples[k])) samples[k] = 0.0f;
    }
}

}  // namespace zevro::testing_support
