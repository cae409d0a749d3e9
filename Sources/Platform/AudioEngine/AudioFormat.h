#pragma once

#include <cstdint>
#include <optional>

#include "Platform/HAL/HALTypes.h"

namespace zevro::platform {

/// The sample format of a node bus or a PCM buffer. The empty format (0
/// channels, rate 0) is what a node without a device reports.
class AudioFormat {
public:
    enum class CommonFormat { float32, int16 };

    AudioFormat() = default;

    /// Deinterleaved 32-bit float, the engine's standard format; none for 0
    /// channels or a rate that is not positive and finite.
    static std::optional<AudioFormat> standard(double sampleRate, std::uint32_t channels);
    /// A linear PCM format from a stream description (32-bit float or 16-bit
    /// integer, interleaved or not) and a channel layout tag; none for any
    /// other description.
    static std::optional<AudioFormat> fromStreamDescription(const hal::StreamFormat& description,
                                                            std::uint32_t channelLayoutTag = 0);
    static AudioFormat interleaved(double sampleRate, std::uint32_t channels, CommonFormat common);

    double sampleRate() const noexcept { return sampleRate_; }
    std::uint32_t channelCount() const noexcept { return channels_; }
    bool isInterleaved() const noexcept { return interleaved_; }
    CommonFormat commonFormat() const noexcept { return common_; }
    std::uint32_t channelLayoutTag() const noexcept { return layoutTag_; }
    std::uint32_t bytesPerSample() const noexcept { return common_ == CommonFormat::float32 ? 4 : 2; }
    bool isEmpty() const noexcept { return channels_ == 0; }
    hal::StreamFormat streamDescription() const noexcept;

    bool operator==(const AudioFormat&) const = default;

private:
    AudioFormat(double sampleRate, std::uint32_t channels, bool interleaved, CommonFormat common,
                std::uint32_t layoutTag)
        : sampleRate_(sampleRate), channels_(channels), interleaved_(interleaved), common_(common),
          layoutTag_(layoutTag) {}

    double sampleRate_ = 0;
    std::uint32_t channels_ = 0;
    bool interleaved_ = false;
    CommonFormat common_ = CommonFormat::float32;
    std::uint32_t layoutTag_ = 0;
};

namespace format_flags {
inline constexpr std::uint32_t kIsFloat = 0x1;
inline constexpr std::uint32_t kIsSignedInteger = 0x4;
inline constexpr std::uint32_t kIsPacked = 0x8;
inline constexpr std::uint32_t kIsNonInterleaved = 0x20;
inline constexpr std::uint32_t kLinearPCM = fourCC("lpcm");
}  // namespace format_flags

}  // namespace zevro::platform
