/*
 * Holds the engine's noexcept sample kernels, which edit interleaved float buffers in place, with
 * frame f's channel c at f*channels+c. Stereo folds replace a channel pair with its mid or half
 * difference, and talkback mixing adds a mono stream to programme channels under a linear gain
 * ramp that drainTalkback carries across pulls in a TalkbackRampState. Bad sizes or indices make a
 * kernel return early and leave the buffer as it was.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ZevroCore/Transport/RenderEngine.h"

namespace zevro {
namespace {

// Mode 1 to 3 with two distinct channels inside [0, channels) is required, so mode 0 always means
// no fold.
bool validPair(std::uint8_t mode, std::int64_t left, std::int64_t right, std::int64_t channels) noexcept {
    return mode >= 1 && mode <= 3 && left != right && left >= 0 && left < channels && right >= 0 && right < channels;
}

/// Both channels become their mid (modes 1, 2) or half their difference (3).
void foldPair(float* buffer, std::int64_t frames, std::int64_t channels, std::int64_t left, std::int64_t right,
              std::uint8_t mode) noexcept {
    for (std::int64_t f = 0; f < frames; ++f) {
        float* frame = buffer + f * channels;
        const float l = frame[left];
        const float r = frame[right];
        // Example: l 0.8 and r 0.2 give 0.5 in modes 1 and 2 and 0.3 in mode 3; both channels are
        // written from the saved l and r.
        const float folded = mode == 3 ? (l - r) * 0.5f : (l + r) * 0.5f;
        frame[left] = folded;
        frame[right] = folded;
    }
}

/// Adds talkback to the programme, gain moving from `from` to `to` over the
/// first `g` frames. With a mask only its true channels below 64 get it.
void mixRamp(float* program, std::int64_t channels, std::int64_t frames, const float* talkback, float from, float to,
             std::int64_t g, const bool* mask) noexcept {
    // With a mask only the first 64 channels are visited; without one every channel receives
    // talkback.
    const std::int64_t masked = mask ? std::min<std::int64_t>(channels, RenderEngine::maxProgrammeChannels) : channels;
    for (std::int64_t i = 0; i < frames; ++i) {
        // Gain reaches `to` at frame g and stays there: from 0 to 1 with g 4 gives 0, 0.25, 0.5,
        // 0.75, 1, 1. Callers keep g at least 1.
        const float gain =
            from + (to - from) * static_cast<float>(std::min(i, g)) / static_cast<float>(g);
        const float sample = gain * talkback[i];
        float* frame = program + i * channels;
        for (std::int64_t c = 0; c < masked; ++c) {
            if (!mask || mask[c]) frame[c] += sample;
        }
    }
}

}  // namespace

std::int64_t RenderEngine::applyStereoFoldPairs(float* interleaved, std::int64_t frames, std::int64_t channels,
                                                const std::uint8_t* modes, const std::int64_t* lefts,
                                                const std::int64_t* rights, std::int64_t pairCount) noexcept {
    if (frames < 1 || channels < 2) return 0;
    const std::int64_t count = std::clamp<std::int64_t>(pairCount, 0, maxFoldPairs);
    std::int64_t applied = 0;
    for (std::int64_t j = 0; j < count; ++j) {
        if (!validPair(modes[j], lefts[j], rights[j], channels)) continue;
        bool duplicate = false;
        // Only an earlier valid pair with the same channels, in either order, counts, so (3,2)
        // after (2,3) is skipped instead of folding twice.
        for (std::int64_t i = 0; i < j && !duplicate; ++i) {
            duplicate = validPair(modes[i], lefts[i], rights[i], channels) &&
                        ((lefts[i] == lefts[j] && rights[i] == rights[j]) ||
                         (lefts[i] == rights[j] && rights[i] == lefts[j]));
        }
        if (duplicate) continue;
        foldPair(interleaved, frames, channels, lefts[j], rights[j], modes[j]);
        ++applied;
    }
    return applied;
}

void RenderEngine::stereoFold(float* interleaved, std::int64_t frames, std::int64_t channels, std::int64_t left,
                              std::int64_t right, std::uint8_t mode) noexcept {
    if (channels < 2 || frames < 1 || !validPair(mode, left, right, channels)) return;
    foldPair(interleaved, frames, channels, left, right, mode);
}

void RenderEngine::monoMix(float* interleaved, std::int64_t frames, std::int64_t channels) noexcept {
    if (channels < 2) return;
    foldPair(interleaved, frames, channels, 0, 1, 1);
}

std::int64_t RenderEngine::drainTalkback(RingBridge& ring, float* program, std::int64_t channels, std::int64_t frames,
                                         float* scratch, std::int64_t scratchCap, bool enabled, float gain,
                                         std::int64_t rampFrames, TalkbackRampState& state,
                                         const bool* mask) noexcept {
    if (channels < 1 || frames < 1) return 0;
    const std::int64_t count = std::min(frames, scratchCap);
    const std::int64_t read = ring.read(scratch, count);
    // A non-finite gain resets the ramp state, and the samples just read are consumed without
    // being heard.
    if (!std::isfinite(gain)) {
        state = TalkbackRampState{};
        return read;
    }
    const float target = !enabled || gain < 0.0f ? 0.0f : std::min(gain, 1.0f);
    // A new target restarts the ramp from the present gain over at least one frame, so a change
    // mid-ramp does not jump.
    if (target != state.targetGain) {
        state.rampStartGain = state.currentGain;
        state.targetGain = target;
        state.remainingFrames = state.totalFrames = std::max<std::int64_t>(rampFrames, 1);
    }
    // When target and current gain are both at or below zero nothing is mixed, though the ring has
    // still been read.
    if (!(target > 0.0f) && !(state.currentGain > 0.0f)) return read;
    if (std::isfinite(state.currentGain)) {
        // Ramping from the current gain to the target over the remaining frames continues the same
        // straight line; frames past it get the target.
        mixRamp(program, channels, count, scratch, state.currentGain, target,
                std::max<std::int64_t>(state.remainingFrames, 1), mask);
    }
    // The ramp advances by all frames even when fewer were mixed. Example: total 240, start 0,
    // target 1 and 128 frames leave 112 remaining and a current gain of 128/240, about 0.533.
    const std::int64_t remaining = state.remainingFrames - frames;
    if (remaining <= 0) {
        state.remainingFrames = 0;
        state.currentGain = target;
    } else {
        state.remainingFrames = remaining;
        const double start = state.rampStartGain;
        const double total = static_cast<double>(state.totalFrames);
        state.currentGain = static_cast<float>(start + (static_cast<double>(target) - start) *
                                                           (total - static_cast<double>(remaining)) / total);
    }
    return read;
}

// The stateless ramp mix returns the gain reached after the mixed frames, for use as the next
// gainStart; non-finite gains mix nothing and return 0.
float RenderEngine::talkbackMix(float* program, std::int64_t channels, std::int64_t frames, const float* talkback,
                                std::int64_t talkbackCount, float gainStart, float gainEnd, std::int64_t rampLen,
                                const bool* mask) noexcept {
    if (!std::isfinite(gainStart) || !std::isfinite(gainEnd)) return 0.0f;
    if (channels < 1 || frames < 1 || talkbackCount < 1) return gainStart;
    const std::int64_t mixed = std::min(frames, talkbackCount);
    const std::int64_t g = std::max<std::int64_t>(rampLen, 1);
    mixRamp(program, channels, mixed, talkback, gainStart, gainEnd, g, mask);
    // Example: gainStart 0, gainEnd 1, rampLen 480 and 256 mixed frames return 256/480, about
    // 0.533.
    return gainStart + (gainEnd - gainStart) * static_cast<float>(std::min(g, mixed)) / static_cast<float>(g);
}

void RenderEngine::deinterleave(const float* interleaved, std::int64_t frames, std::int64_t channels,
                                float* const* planes) noexcept {
    if (frames < 1 || channels < 1) return;
    if (channels == 1) {
        std::memcpy(planes[0], interleaved, static_cast<std::size_t>(frames) * sizeof(float));
        return;
    }
    for (std::int64_t c = 0; c < channels; ++c) {
        float* plane = planes[c];
        for (std::int64_t f = 0; f < frames; ++f) plane[f] = interleaved[f * channels + c];
    }
}

}  // namespace zevro
