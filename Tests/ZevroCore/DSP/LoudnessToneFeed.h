#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <optional>
#include <vector>

namespace zevro::testing_support {

/// A stretch of sine tone: one optional peak level in dBFS per channel
/// (absent = silent channel) for a duration in seconds.
struct ToneSegment {
    std::vector<std::optional<double>> levels;
    double seconds = 0.0;
};

/// Synthesises s = sin(phase + 2π·freq·n / rate), n running on across the
/// segments, and hands it out interleaved in pieces of at most `piece` frames.
inline void feedTone(int channels, double rate, double freq, double phase, const std::vector<ToneSegment>& segments,
                     std::int64_t piece, const std::function<void(const float*, std::int64_t)>& sink) {
    std::vector<float> buffer(static_cast<std::size_t>(piece * channels));
    std::vector<double> gains(static_cast<std::size_t>(channels));
    std::int64_t n = 0;
    const double step = 2.0 * std::numbers::pi * freq / rate;
    const double rotationCos = std::cos(step);
    const double rotationSin = std::sin(step);
    for (const ToneSegment& segment : segments) {
        for (int c = 0; c < channels; ++c) {
            const auto& level = segment.levels[static_cast<std::size_t>(c)];
            gains[static_cast<std::size_t>(c)] = level ? std::pow(10.0, *level / 20.0) : 0.0;
        }
        std::int64_t remaining = std::llround(segment.seconds * rate);
        while (remaining > 0) {
            const std::int64_t frames = std::min(remaining, piece);
            // Each piece starts from an exact sine and cosine and rotates from
            // there: far cheaper than a sine per frame, and the drift over one
            // piece stays near the rounding of a double.
            double s = std::sin(phase + step * static_cast<double>(n));
            double co = std::cos(phase + step * static_cast<double>(n));
            for (std::int64_t f = 0; f < frames; ++f, ++n) {
                for (int c = 0; c < channels; ++c) {
                    buffer[static_cast<std::size_t>(f * channels + c)] =
                        static_cast<float>(gains[static_cast<std::size_t>(c)] * s);
                }
                const double nextS = s * rotationCos + co * rotationSin;
                co = co * rotationCos - s * rotationSin;
                s = nextS;
            }
            sink(buffer.data(), frames);
            remaining -= frames;
        }
    }
}

/// The same level on every channel.
inline ToneSegment allChannels(int channels, double level, double seconds) {
    return ToneSegment{std::vector<std::optional<double>>(static_cast<std::size_t>(channels), level), seconds};
}

}  // namespace zevro::testing_support
