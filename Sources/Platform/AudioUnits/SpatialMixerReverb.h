#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zevro::platform {

/// The spatial mixer's room reverb: a pre-delay, four damped feedback combs
/// and an all-pass pair per ear. Buffers are sized once for the largest
/// room; switching rooms and processing allocate nothing.
class SpatialMixerReverb {
public:
    static constexpr int roomCount = 13;

    /// Control side, before rendering.
    void prepare(double sampleRate);
    /// Audio thread: takes room 0…12 (others are clamped) and clears the tail.
    void setRoom(int room) noexcept;
    void reset() noexcept;
    /// One sample of mono send in, one sample per ear out.
    void process(float send, float& outL, float& outR) noexcept;

private:
    struct Line {
        std::vector<float> buffer;
        std::uint32_t length = 1;
        std::uint32_t index = 0;
        float feedback = 0;
        float damp = 0;  // comb low-pass state
    };

    double sampleRate_ = 48000;
    float wet_ = 0;
    float damping_ = 0.3f;
    Line preDelay_;
    std::array<Line, 4> combs_;
    std::array<Line, 4> allPasses_;  // two per ear
};

}  // namespace zevro::platform
