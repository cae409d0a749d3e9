#pragma once

#include <cstdint>
#include <memory>

#include "Platform/AudioEngine/AudioFormat.h"
#include "Platform/AudioEngine/PCMBuffer.h"

struct soxr;

namespace zevro::platform {

/// Faults every converter shows while set (tests). Process-wide.
struct AudioConverterFaults {
    bool creationFails = false;
    bool conversionFails = false;
    /// Every conversion reports more output, whatever it produced.
    bool alwaysHasData = false;
};

/// A sample-rate converter between two mono deinterleaved 32-bit float
/// formats, continuous across calls (built on libsoxr). Input comes from a
/// callback asked whenever the converter needs more; output fills the given
/// buffer up to its capacity.
class AudioConverter {
public:
    enum class Status { haveData, inputRanDry, endOfStream, error };
    enum class InputStatus { haveData, noDataNow, endOfStream };
    /// Answers the next input (null with noDataNow or endOfStream).
    using InputCallback = const PCMBuffer* (*)(void* context, InputStatus& status);

    static constexpr int kQualityMax = 127;
    enum class PrimeMethod { pre, normal, none };

    /// None when either format is not mono deinterleaved float32 or the
    /// converter cannot be made.
    static std::unique_ptr<AudioConverter> create(const AudioFormat& from, const AudioFormat& to);
    ~AudioConverter();
    AudioConverter(const AudioConverter&) = delete;
    AudioConverter& operator=(const AudioConverter&) = delete;

    /// Quality 0…127; takes effect at the next `reset`.
    void setSampleRateConverterQuality(int quality) noexcept { quality_ = quality; }
    int sampleRateConverterQuality() const noexcept { return quality_; }
    void setPrimeMethod(PrimeMethod method) noexcept { prime_ = method; }
    PrimeMethod primeMethod() const noexcept { return prime_; }

    /// Fills `output` (its frame length becomes what was produced). Allocates
    /// nothing once the converter has run a full block after a reset.
    Status convert(PCMBuffer& output, InputCallback input, void* context) noexcept;
    /// Forgets the stream: the next conversion starts afresh, as if after
    /// silence.
    void reset();

    static void setFaults(const AudioConverterFaults& faults);

private:
    AudioConverter(double fromRate, double toRate);
    bool make();
    void warmUp();

    /// Largest block real-time callers hand over at once.
    static constexpr std::size_t kWarmUpFrames = 4096;

    double fromRate_;
    double toRate_;
    int quality_ = kQualityMax;
    PrimeMethod prime_ = PrimeMethod::none;
    soxr* state_ = nullptr;
    const PCMBuffer* pending_ = nullptr;
    std::uint32_t pendingOffset_ = 0;
    bool ended_ = false;
};

}  // namespace zevro::platform
