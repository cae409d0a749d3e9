/*
 * Runs a mono input through a pre-delay into eight circular delay lines mixed by a Householder
 * matrix, each line with its own low and high decay, and returns two decorrelated sums of the line
 * outputs. The constructor fixes the line lengths, the pre-delay buffer and the lowpass
 * coefficient. `process` refreshes the cached decay gains first, then handles each frame in order:
 * pre-delay, read all lines, mix, filter, write back.
 */
#include "ZevroCore/DSP/FDNReverb.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zevro {

FDNReverb::FDNReverb(double sampleRate, float roomVolumeM3, std::int64_t preDelaySamples) : sampleRate_(sampleRate) {
    // Line lengths scale with the room's linear size, between half and two
    // and a half times the base delays.
    float c = std::cbrt(std::max(roomVolumeM3, 8.0f)) / 5.0f;
    // Clamped to [0.5, 2.5]; for example 200 m³ gives cbrt 5.85 / 5 ≈ 1.17. The 8 m³ floor gives
    // 0.4, which rises to 0.5.
    c = c >= 2.5f ? 2.5f : std::max(c, 0.5f);
    const float rate = static_cast<float>(sampleRate);
    for (int j = 0; j < lineCount; ++j) {
        const float length = c * baseDelaysMs[static_cast<std::size_t>(j)] * rate / 1000.0f;
        // Example: c = 1 at 48 kHz turns 29.7 ms into 1425.6, truncated to 1425 samples. No line
        // is shorter than 64 samples.
        lengths_[static_cast<std::size_t>(j)] = std::max<std::int64_t>(64, static_cast<std::int64_t>(length));
        buffers_[static_cast<std::size_t>(j)].assign(static_cast<std::size_t>(lengths_[static_cast<std::size_t>(j)]), 0.0f);
    }
    // At least one slot, because each frame reads before it writes; a request of 0 still delays by
    // one frame.
    preLen_ = std::max<std::int64_t>(1, preDelaySamples);
    preDelay_.assign(static_cast<std::size_t>(preLen_), 0.0f);
    // One-pole lowpass coefficient for a 2500 Hz split; at 48 kHz it is about 0.721.
    lpCoeff_ = static_cast<float>(std::exp(-2.0 * std::numbers::pi * 2500.0 / sampleRate));
}

void FDNReverb::updateGains(float rt60, float livLow, float livHigh) noexcept {
    // The cache is an exact float comparison with the last arguments. The -1 starting values force
    // the first call to compute, unless that call passes -1 itself.
    if (rt60 == lastRT_ && livLow == lastLivLow_ && livHigh == lastLivHigh_) return;
    lastRT_ = rt60;
    lastLivLow_ = livLow;
    lastLivHigh_ = livHigh;
    // livLow 0 gives 0.5 × rt60 and livLow 1 gives 1.6 × rt60; the 0.05 s floor keeps the divisor
    // positive.
    const float tLow = std::max(rt60 * (1.1f * livLow + 0.5f), 0.05f);
    const float tHigh = std::max(rt60 * (1.1f * livHigh + 0.5f), 0.05f);
    const float rate = static_cast<float>(sampleRate_);
    for (std::size_t j = 0; j < lineCount; ++j) {
        // The per-pass gain that makes the band fall by 60 dB in its time.
        const float t = static_cast<float>(lengths_[j]) / rate;
        // Example: a 1425-sample line at 48 kHz (t ≈ 0.0297 s) with a 2 s band time gives
        // 10^(−0.0446) ≈ 0.90 per pass.
        gLow_[j] = std::pow(10.0f, -3.0f * t / tLow);
        gHigh_[j] = std::pow(10.0f, -3.0f * t / tHigh);
    }
    ++gainComputations_;
}

void FDNReverb::process(const float* input, std::int64_t frames, float rt60, float livLow, float livHigh, float* outL,
                        float* outR) noexcept {
    updateGains(rt60, livLow, livHigh);
    const float alpha = lpCoeff_;
    for (std::int64_t n = 0; n < frames; ++n) {
        // The oldest sample is read before the new one overwrites it, so the delay is exactly
        // preLen_ frames.
        const float x = preDelay_[static_cast<std::size_t>(preIdx_)];
        preDelay_[static_cast<std::size_t>(preIdx_)] = input[n];
        if (++preIdx_ == preLen_) preIdx_ = 0;

        float sum = 0.0f;
        for (std::size_t j = 0; j < lineCount; ++j) {
            lineOut_[j] = buffers_[j][static_cast<std::size_t>(writeIdx_[j])];
            sum += lineOut_[j];
        }
        // Subtracting sum/4 from each line is the (2/8)·J term for eight lines.
        const float quarter = sum / 4.0f;
        for (std::size_t j = 0; j < lineCount; ++j) {
            const float e = lineOut_[j] - quarter;  // Householder: I − (2/8)·J
            // lpState_ holds the low band; e − lpState_ is the high band, so each band gets its
            // own gain.
            lpState_[j] = (1.0f - alpha) * e + alpha * lpState_[j];
            // Alternating signs spread the input over the lines. Halving it keeps the injected
            // level down.
            const float feed = (j % 2 == 0 ? x : -x) * 0.5f;
            buffers_[j][static_cast<std::size_t>(writeIdx_[j])] =
                feed + (e - lpState_[j]) * gHigh_[j] + lpState_[j] * gLow_[j];
            if (++writeIdx_[j] == lengths_[j]) writeIdx_[j] = 0;
        }
        // Taken from lineOut_, which was read before the write-back, so each output is the delayed
        // line signal.
        outL[n] = 0.5f * (lineOut_[0] - lineOut_[2] + lineOut_[4] - lineOut_[6]);
        outR[n] = 0.5f * (lineOut_[1] - lineOut_[3] + lineOut_[5] - lineOut_[7]);
    }
}

}  // namespace zevro
