/*
 * Steps per-channel meter levels. Each process call folds the raw peaks into a target that holds
 * the loudest level of the current window, then moves the display toward that target by a fraction
 * of the gap, with a release limit on how fast it may fall. A peak hold sits on the higher of
 * target and display and drops to the display after the hold time. The four per-channel vectors
 * are sized once in the constructor and are only overwritten in place afterwards. reset zeroes
 * them and makes the next call open a new window.
 */
#include "ZevroMonitorApp/Loudness/MeterBallistics.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace zevro {

namespace {

// Below −80 dBFS a display over a silent target is shown as silence.
constexpr float kSnapToSilence = 0.0001f;

}  // namespace

MeterBallistics::MeterBallistics(int channels, double windowSeconds, double rampSeconds, float releaseDBPerSecond,
                                 double holdSeconds)
    : windowSeconds(windowSeconds),
      rampSeconds(rampSeconds),
      releaseDBPerSecond(releaseDBPerSecond),
      holdSeconds(holdSeconds),
      channels_(channels) {
    // Checked before the casts below, where a negative count would turn into a huge size.
    if (channels < 0) throw std::invalid_argument("MeterBallistics: negative channel count");
    target_.assign(static_cast<std::size_t>(channels), 0.0f);
    display_ = target_;
    hold_ = target_;
    holdSince_.assign(static_cast<std::size_t>(channels), 0.0);
}

MeterBallistics MeterBallistics::standard() {
    return MeterBallistics(64, 0.1, 0.12, 25.0f, 1.5);
}

void MeterBallistics::reset() {
    std::fill(target_.begin(), target_.end(), 0.0f);
    std::fill(display_.begin(), display_.end(), 0.0f);
    std::fill(hold_.begin(), hold_.end(), 0.0f);
    std::fill(holdSince_.begin(), holdSince_.end(), 0.0);
    // A negative start means the next process call opens a window whatever its time is.
    windowStart_ = -1;
}

void MeterBallistics::process(std::span<const float> raw, double dt, double now) {
    const double sinceStart = now - windowStart_;
    // A clock that stepped back (now before the start) also opens a window.
    const bool newWindow = windowStart_ < 0 || now < windowStart_ || windowSeconds <= 0 ||
                           !(sinceStart < windowSeconds);
    if (newWindow) windowStart_ = now;

    // This is the share of the gap to the target closed this step. With dt 0.03 and ramp 0.12 it
    // is 0.25, and any dt of at least the ramp time closes the whole gap.
    const float a = (rampSeconds > 0 && dt > 0) ? static_cast<float>(std::min(1.0, dt / rampSeconds)) : 1.0f;
    // This is the per-step release factor. At 25 dB/s with dt 0.04 the fall is 1 dB, giving a
    // factor of 10^(−0.05), about 0.891.
    const float r = (dt > 0 && releaseDBPerSecond > 0)
                        ? std::pow(10.0f, -releaseDBPerSecond * static_cast<float>(dt) / 20.0f)
                        : 1.0f;

    for (std::size_t channel = 0; channel < target_.size(); ++channel) {
        float x = channel < raw.size() ? raw[channel] : 0.0f;
        if (!std::isfinite(x) || x < 0) x = 0;

        // A new window restarts the target at this step's peak. Otherwise the target keeps the
        // window's maximum.
        const float t = newWindow ? x : std::max(target_[channel], x);
        target_[channel] = t;

        float shown = t;
        // With no positive time step the display jumps straight to the target.
        if (dt > 0) {
            const float d = display_[channel];
            const float ramp = d + a * (t - d);
            // When falling, the higher of the release-limited level and the ramp wins. For
            // example, with d 1, t 0, a 0.25 and r 0.891, the ramp gives 0.75 but the display
            // shows 0.891.
            shown = t >= d ? ramp : std::max(r * d, ramp);
            // Without this snap the display would only approach zero geometrically and never reach
            // it.
            if (t == 0 && shown < kSnapToSilence) shown = 0;
        }
        display_[channel] = shown;

        const float candidate = std::max(t, shown);
        // The hold rises at once, and an equal level restarts its timer. A lower level leaves the
        // hold alone until holdSeconds have passed, then the hold drops to the current display and
        // its timer starts again.
        if (hold_[channel] <= candidate) {
            hold_[channel] = candidate;
            holdSince_[channel] = now;
        } else if (now - holdSince_[channel] >= holdSeconds) {
            hold_[channel] = shown;
            holdSince_[channel] = now;
        }
    }
}

}  // namespace zevro
