#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/AudioEngine/PCMBuffer.h"
#include "ZevroCore/Transport/CaptureProviders.h"
#include "ZevroCore/Transport/CaptureRendererProcessing.h"

namespace zevro {

class CaptureAccumulator;
class Meter;
class MixingPrecision;
class RingBridge;
class SatelliteLane;
class SourceAudioUnitRacks;
class TalkbackCaptureProcessor;

/// The processing of every block a capture engine's tap delivers: meter,
/// statistics, input mutes, then chunk by chunk the programme (routing, mix
/// slots, source racks, renderers) into the ring or the talkback processor,
/// and the extra output lanes. Everything it uses is fixed when the capture
/// engine starts; it runs on the tap thread and allocates nothing.
class CaptureTap final {
public:
    struct Setup {
        std::shared_ptr<MixingPrecision> precision;
        std::shared_ptr<TalkbackCaptureProcessor> talkback;
        Meter* meter = nullptr;
        std::shared_ptr<CaptureAccumulator> accumulator;
        CaptureProviders providers;
        std::uint8_t* inputMutes = nullptr;       // 64
        std::int64_t* route = nullptr;            // 64
        std::int64_t* mixSlotOut = nullptr;       // 32
        float* mixCoefficients = nullptr;         // 2,048
        float* interleaveScratch = nullptr;
        std::int64_t interleaveScratchCap = 0;
        std::int64_t renderChannels = 1;
        std::shared_ptr<SourceAudioUnitRacks> racks;
        std::shared_ptr<RingBridge> ring;
        std::vector<std::shared_ptr<SatelliteLane>> lanes;
        std::unique_ptr<CaptureRendererProcessing> renderer;
        /// Channels the tap negotiated: the plane table is sized for them.
        std::int64_t tapChannels = 0;
        /// The tap's rate differs from the programme's: write silence.
        bool holdProgramme = false;
    };

    static constexpr std::int64_t rendererFrameCapacity = 4096;

    /// Frames per chunk: what the scratch holds for R channels, at most `spatialCap`.
    static std::int64_t maxChunkFrames(std::int64_t scratchCap, std::int64_t renderChannels,
                                       std::int64_t spatialCap) noexcept;

    explicit CaptureTap(Setup setup);

    void process(platform::PCMBuffer& buffer) noexcept;
    bool holdsProgramme() const noexcept { return setup_.holdProgramme; }

private:
    Setup setup_;
    std::vector<const float*> planes_;
};

}  // namespace zevro
