/*
 * Converts between the engine's AudioFormat and hardware stream descriptions. Only linear PCM in
 * 32-bit float or signed 16-bit integer is accepted, interleaved or not, and anything else yields
 * no format. streamDescription builds the reverse description from the stored fields.
 */
#include "Platform/AudioEngine/AudioFormat.h"

#include <cmath>

namespace zevro::platform {

std::optional<AudioFormat> AudioFormat::standard(double sampleRate, std::uint32_t channels) {
    // Written as !(sampleRate > 0) so that a NaN rate is rejected too, since NaN compares false.
    if (channels == 0 || !std::isfinite(sampleRate) || !(sampleRate > 0)) return std::nullopt;
    return AudioFormat(sampleRate, channels, false, CommonFormat::float32, 0);
}

AudioFormat AudioFormat::interleaved(double sampleRate, std::uint32_t channels, CommonFormat common) {
    return AudioFormat(sampleRate, channels, true, common, 0);
}

std::optional<AudioFormat> AudioFormat::fromStreamDescription(const hal::StreamFormat& d,
                                                              std::uint32_t channelLayoutTag) {
    using namespace format_flags;
    // Same rate test as standard(); the format must also be linear PCM with at least one channel.
    if (d.formatID != kLinearPCM || d.channelsPerFrame == 0 || !std::isfinite(d.sampleRate) || !(d.sampleRate > 0)) {
        return std::nullopt;
    }
    CommonFormat common;
    // Float must be exactly 32 bits. The integer test also rejects any float-flagged description,
    // so a 16-bit float is refused rather than read as int16.
    if ((d.formatFlags & kIsFloat) != 0 && d.bitsPerChannel == 32) {
        common = CommonFormat::float32;
    } else if ((d.formatFlags & kIsFloat) == 0 && (d.formatFlags & kIsSignedInteger) != 0 && d.bitsPerChannel == 16) {
        common = CommonFormat::int16;
    } else {
        return std::nullopt;
    }
    const bool interleaved = (d.formatFlags & kIsNonInterleaved) == 0;
    const std::uint32_t sampleBytes = d.bitsPerChannel / 8;
    // The frame size must be consistent. Interleaved stereo float needs 4*2 = 8 bytes per frame.
    // Non-interleaved data counts one channel per frame, so the same format needs 4.
    if (d.bytesPerFrame != (interleaved ? sampleBytes * d.channelsPerFrame : sampleBytes)) return std::nullopt;
    return AudioFormat(d.sampleRate, d.channelsPerFrame, interleaved, common, channelLayoutTag);
}

hal::StreamFormat AudioFormat::streamDescription() const noexcept {
    using namespace format_flags;
    // The packed flag is always set. Float formats get kIsFloat, and all others get
    // kIsSignedInteger.
    std::uint32_t flags = kIsPacked | (common_ == CommonFormat::float32 ? kIsFloat : kIsSignedInteger);
    if (!interleaved_) flags |= kIsNonInterleaved;
    // The inverse of the size rule above. Interleaved stereo int16 gives 2*2 = 4 bytes per frame;
    // deinterleaved gives 2.
    const std::uint32_t frameBytes = interleaved_ ? bytesPerSample() * channels_ : bytesPerSample();
    return hal::StreamFormat{sampleRate_, kLinearPCM, flags, frameBytes, 1, frameBytes, channels_,
                             bytesPerSample() * 8, 0};
}

}  // namespace zevro::platform
