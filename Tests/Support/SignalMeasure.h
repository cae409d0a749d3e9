#pragma once

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <vector>

namespace zevro::testing_support {

/// Block processor under test: (interleaved, frames, channels).
using BlockProcess = std::function<void(float*, int, int)>;

/// Feeds a unit sine of `frequency` into `inputChannel` (other channels
/// silent) in 1,024-frame blocks, discards `settleFrames`, and returns the
/// next `measureFrames` of interleaved output.
inline std::vector<float> sineThrough(const BlockProcess& process, int channels, int inputChannel, double frequency,
                                      double rate, int settleFrames, int measureFrames) {
    const int block = 1024;
    std::vector<float> buffer(static_cast<std::size_t>(block) * channels);
    std::vector<float> kept;
    long long n = 0;
    const long long total = static_cast<long long>(settleFrames) + measureFrames;
    while (n < total) {
        const int frames = static_cast<int>(std::min<long long>(block, total - n));
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        for (int f = 0; f < frames; ++f) {
            buffer[static_cast<std::size_t>(f) * channels + inputChannel] =
                static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(n + f) / rate));
        }
        process(buffer.data(), frames, channels);
        for (int f = 0; f < frames; ++f) {
            if (n + f < settleFrames) continue;
            kept.insert(kept.end(), buffer.begin() + static_cast<std::ptrdiff_t>(f) * channels,
                        buffer.begin() + static_cast<std::ptrdiff_t>(f + 1) * channels);
        }
        n += frames;
    }
    return kept;
}

/// Level in dB relative to a unit sine (RMS 1/√2) of `pick(frame)` over the
/// interleaved frames.
inline double levelDB(const std::vector<float>& interleaved, int channels,
                      const std::function<double(const float*)>& pick) {
    double sum = 0.0;
    const std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
    for (std::size_t f = 0; f < frames; ++f) {
        const double v = pick(interleaved.data() + f * static_cast<std::size_t>(channels));
        sum += v * v;
    }
    const double rms = std::sqrt(sum / static_cast<double>(frames));
    if (rms == 0.0) return -std::numeric_limits<double>::infinity();
    return 20.0 * std::log10(rms * std::sqrt(2.0));
}

inline double channelLevelDB(const std::vector<float>& interleaved, int channels, int channel) {
    return levelDB(interleaved, channels, [channel](const float* frame) { return frame[channel]; });
}

}  // namespace zevro::testing_support
