#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zevro {

/// Late reverberation: a mono input through a pre-delay into eight delay
/// lines with a Householder feedback matrix and a two-band decay per line;
/// two sign-alternating sums of the line outputs give a decorrelated pair.
/// The decay may change on every call; the line lengths follow the room
/// volume and are fixed at creation. `process` runs on the audio thread and
/// never allocates.
class FDNReverb final {
public:
    static constexpr int lineCount = 8;
    /// Base delays of the lines in milliseconds.
    static constexpr std::array<float, lineCount> baseDelaysMs{29.7f, 37.1f, 41.1f, 43.7f,
                                                               53.3f, 61.9f, 71.3f, 79.7f};

    FDNReverb(double sampleRate, float roomVolumeM3, std::int64_t preDelaySamples);

    /// `rt60` in seconds; `livLow`, `livHigh` stretch the low- and high-band
    /// decay (0 halves it, 1 makes it 1.6 × `rt60`).
    void process(const float* input, std::int64_t frames, float rt60, float livLow, float livHigh, float* outL,
                 float* outR) noexcept;

    double sampleRate() const noexcept { return sampleRate_; }
    const std::array<std::int64_t, lineCount>& lengths() const noexcept { return lengths_; }
    std::int64_t preDelayLength() const noexcept { return preLen_; }
    /// How many times the decay gains were computed (they are cached).
    std::uint64_t gainComputations() const noexcept { return gainComputations_; }

private:
    void updateGains(float rt60, float livLow, float livHigh) noexcept;

    double sampleRate_;
    std::array<std::int64_t, lineCount> lengths_{};
    std::array<std::vector<float>, lineCount> buffers_;
    std::array<std::int64_t, lineCount> writeIdx_{};
    std::array<float, lineCount> lpState_{};
    std::vector<float> preDelay_;
    std::int64_t preLen_ = 1;
    std::int64_t preIdx_ = 0;
    float lastRT_ = -1, lastLivLow_ = -1, lastLivHigh_ = -1;
    std::array<float, lineCount> gLow_{}, gHigh_{};
    float lpCoeff_ = 0;
    std::array<float, lineCount> lineOut_{};
    std::uint64_t gainComputations_ = 0;
};

}  // namespace zevro
