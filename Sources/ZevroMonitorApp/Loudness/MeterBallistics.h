#pragma once

#include <span>
#include <vector>

namespace zevro {

/// Channel meter ballistics: the display rises toward the loudest peak of the
/// current window over the ramp time, falls no faster than the release rate
/// and a peak hold stays for the hold time. Levels are linear amplitudes.
/// Reads no clock: time comes in with every step. A step allocates nothing.
class MeterBallistics {
public:
    /// Throws std::invalid_argument for a negative channel count.
    MeterBallistics(int channels, double windowSeconds, double rampSeconds, float releaseDBPerSecond,
                    double holdSeconds);

    /// The settings every channel meter of the application uses: 64 channels,
    /// 0.1 s window, 0.12 s ramp, 25 dB/s release, 1.5 s hold.
    static MeterBallistics standard();

    int channels() const { return channels_; }
    double windowSeconds;
    double rampSeconds;
    float releaseDBPerSecond;
    double holdSeconds;

    const std::vector<float>& target() const { return target_; }
    const std::vector<float>& display() const { return display_; }
    const std::vector<float>& hold() const { return hold_; }

    void reset();
    /// `raw` may be shorter (missing channels are silent) or longer (ignored);
    /// negative and non-finite levels count as silence.
    void process(std::span<const float> raw, double dt, double now);

private:
    int channels_;
    std::vector<float> target_;
    std::vector<float> display_;
    std::vector<float> hold_;
    std::vector<double> holdSince_;
    double windowStart_ = -1;
};

}  // namespace zevro
