#pragma once

#include <cstdint>

namespace zevro {

class CaptureRendererConsumer;
class SourceAudioUnitRacks;

/// One chunk of programme from planar source channels: routing and mix
/// slots on the plain path, or the source plug-in racks when they are
/// authoritative; then the renderers. Runs on the tap thread, allocates nothing.
struct CaptureSourceProcessing final {
    /// True when `destination` holds the chunk's programme (possibly
    /// silence) and may be written on; false when nothing may be written.
    static bool process(const float* const* planar, std::int64_t sourceChannels, std::int64_t frames,
                        const std::int64_t* route, std::int64_t renderChannels, float* destination,
                        std::int64_t destinationCapacity, const std::int64_t* mixSlotOut,
                        const float* mixCoefficients, std::int64_t mixSlots, std::int64_t coefficientStride,
                        bool precise, SourceAudioUnitRacks* sourceRacks, CaptureRendererConsumer* renderer) noexcept;
};

}  // namespace zevro
