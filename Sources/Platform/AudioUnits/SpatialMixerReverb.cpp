/*
 * Implements a mono-in, stereo-out room reverb. The send passes through a pre-delay line into four
 * parallel feedback combs with damped feedback. Two differently signed sums of the comb outputs
 * then each run through two all-pass lines in series, one chain per ear. prepare sizes every
 * buffer for the largest scale and longest pre-delay. setRoom must follow prepare: it only
 * shortens the active lengths inside those buffers and derives the comb feedback from the room's
 * decay time. Every Line is a circular buffer read and written at index and wrapped at length.
 */
#include "Platform/AudioUnits/SpatialMixerReverb.h"

#include <algorithm>
#include <cmath>

namespace zevro::platform {
namespace {

struct Room {
    float scale;       // comb lengths relative to the base set
    float rt60;        // seconds
    float wetDB;       // level of the tail against the direct sound
    float preDelayMs;
};

// Small rooms first, then chambers, halls and a cathedral.
constexpr std::array<Room, SpatialMixerReverb::roomCount> kRooms{{
    {0.50f, 0.25f, -14, 2},  {0.70f, 0.40f, -13, 4},  {0.90f, 0.60f, -12, 6},  {1.10f, 1.20f, -12, 10},
    {1.30f, 1.80f, -11, 14}, {0.60f, 1.00f, -12, 0},  {0.80f, 0.80f, -13, 5},  {1.00f, 1.10f, -12, 8},
    {1.50f, 2.50f, -10, 20}, {1.00f, 0.70f, -12, 7},  {1.15f, 1.40f, -12, 11}, {1.20f, 1.60f, -12, 12},
    {1.40f, 2.20f, -11, 16},
}};
constexpr std::array<float, 4> kCombMs{29.7f, 37.1f, 41.1f, 43.7f};
constexpr std::array<float, 4> kAllPassMs{5.0f, 1.7f, 5.3f, 1.9f};
constexpr float kAllPassGain = 0.5f;
constexpr float kLargestScale = 1.5f;
constexpr float kLongestPreDelayMs = 20.0f;

// Truncates milliseconds to whole samples but never returns fewer than one, so no line has zero
// length; 2 ms at 48 kHz gives 96.
std::uint32_t samples(double rate, float ms) { return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(rate * ms / 1000.0)); }

}  // namespace

void SpatialMixerReverb::prepare(double sampleRate) {
    sampleRate_ = sampleRate;
    // Sized for the longest pre-delay of any room, 20 ms, which is 961 slots at 48 kHz.
    preDelay_.buffer.assign(samples(sampleRate, kLongestPreDelayMs) + 1, 0.0f);
    for (std::size_t i = 0; i < combs_.size(); ++i) {
        combs_[i].buffer.assign(samples(sampleRate, kCombMs[i] * kLargestScale) + 1, 0.0f);
    }
    for (std::size_t i = 0; i < allPasses_.size(); ++i) {
        allPasses_[i].buffer.assign(samples(sampleRate, kAllPassMs[i]), 0.0f);
        allPasses_[i].length = static_cast<std::uint32_t>(allPasses_[i].buffer.size());
        allPasses_[i].feedback = kAllPassGain;
    }
    setRoom(0);
}

void SpatialMixerReverb::setRoom(int room) noexcept {
    const Room& r = kRooms[static_cast<std::size_t>(std::clamp(room, 0, roomCount - 1))];
    wet_ = std::pow(10.0f, r.wetDB / 20.0f);
    // A room with zero pre-delay still gets a one-sample line, because process reads a slot before
    // overwriting it.
    preDelay_.length = std::min<std::uint32_t>(samples(sampleRate_, std::max(r.preDelayMs, 0.01f)),
                                               static_cast<std::uint32_t>(preDelay_.buffer.size()));
    for (std::size_t i = 0; i < combs_.size(); ++i) {
        Line& comb = combs_[i];
        comb.length = std::min<std::uint32_t>(samples(sampleRate_, kCombMs[i] * r.scale),
                                              static_cast<std::uint32_t>(comb.buffer.size()));
        // Each pass round the loop loses 60 dB × (loop time / rt60).
        const float loop = static_cast<float>(comb.length) / static_cast<float>(sampleRate_);
        // Example: room 0 at 48 kHz gives comb 0 a length of 712 samples, a loop of about 14.8 ms.
        // With rt60 0.25 s that yields a feedback of about 0.66.
        comb.feedback = std::pow(10.0f, -3.0f * loop / r.rt60);
    }
    reset();
}

void SpatialMixerReverb::reset() noexcept {
    for (Line* line : {&preDelay_, &combs_[0], &combs_[1], &combs_[2], &combs_[3], &allPasses_[0], &allPasses_[1],
                       &allPasses_[2], &allPasses_[3]}) {
        std::fill(line->buffer.begin(), line->buffer.end(), 0.0f);
        line->index = 0;
        line->damp = 0.0f;
    }
}

void SpatialMixerReverb::process(float send, float& outL, float& outR) noexcept {
    const float x = preDelay_.buffer[preDelay_.index];
    preDelay_.buffer[preDelay_.index] = send;
    if (++preDelay_.index >= preDelay_.length) preDelay_.index = 0;

    std::array<float, 4> c{};
    for (std::size_t i = 0; i < combs_.size(); ++i) {
        Line& comb = combs_[i];
        const float y = comb.buffer[comb.index];
        // One-pole low-pass on the fed-back signal, so high frequencies die away faster than low
        // ones.
        comb.damp = y * (1.0f - damping_) + comb.damp * damping_;
        comb.buffer[comb.index] = x + comb.damp * comb.feedback;
        if (++comb.index >= comb.length) comb.index = 0;
        c[i] = y;
    }
    const auto allPass = [](Line& line, float in) {
        const float delayed = line.buffer[line.index];
        const float out = delayed - line.feedback * in;
        line.buffer[line.index] = in + line.feedback * out;
        if (++line.index >= line.length) line.index = 0;
        return out;
    };
    // The two ears use different sign patterns over the same four combs, so their tails differ.
    outL = wet_ * allPass(allPasses_[1], allPass(allPasses_[0], c[0] - c[1] + c[2] - c[3]));
    outR = wet_ * allPass(allPasses_[3], allPass(allPasses_[2], c[0] + c[1] - c[2] - c[3]));
}

}  // namespace zevro::platform
