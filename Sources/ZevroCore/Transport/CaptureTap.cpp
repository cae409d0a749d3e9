/*
 * Processes each tap block. It meters and records the raw input, zeroes muted input channels in
 * place, refreshes the route and mix snapshots from the providers, then walks the block in chunks.
 * Each chunk claims a programme write token from the ring and points planes_ at its offset into
 * every channel. It then builds programme through CaptureSourceProcessing and sends it to talkback
 * or the ring, then to the lanes. planes_ is sized once in the constructor and reused for every
 * chunk.
 */
#include "ZevroCore/Transport/CaptureTap.h"

#include <algorithm>

#include "Platform/RealTime/DenormalGuard.h"
#include "ZevroCore/DSP/Meter.h"
#include "ZevroCore/DSP/MixingPrecision.h"
#include "ZevroCore/Hosting/SourceAudioUnitRacks.h"
#include "ZevroCore/Transport/CaptureAccumulator.h"
#include "ZevroCore/Transport/CaptureChannelMapping.h"
#include "ZevroCore/Transport/CaptureSourceProcessing.h"
#include "ZevroCore/Transport/RingBridge.h"
#include "ZevroCore/Transport/SatelliteLane.h"
#include "ZevroCore/Transport/TalkbackCaptureProcessor.h"

namespace zevro {

// Scratch 8192 with 3 channels gives 2730 frames, below a cap of 4096; a scratch smaller than the
// channel count still yields 1.
std::int64_t CaptureTap::maxChunkFrames(std::int64_t scratchCap, std::int64_t renderChannels,
                                        std::int64_t spatialCap) noexcept {
    const std::int64_t per = scratchCap / std::max<std::int64_t>(renderChannels, 1);
    return per < 1 ? 1 : std::min(std::max<std::int64_t>(spatialCap, 1), per);
}

CaptureTap::CaptureTap(Setup setup)
    : setup_(std::move(setup)),
      // Sized here for the negotiated width, never per block.
      planes_(static_cast<std::size_t>(std::max<std::int64_t>(setup_.tapChannels, 64)), nullptr) {}

void CaptureTap::process(platform::PCMBuffer& buffer) noexcept {
    platform::DenormalGuard denormals;
    Setup& s = setup_;
    // Precision is read once, so every chunk of a block uses the same mode.
    const bool precise = s.precision ? s.precision->enabled() : false;
    const std::int64_t frames = buffer.frameLength();
    if (frames == 0) return;
    const std::int64_t Q = buffer.format().channelCount();
    float* const* data = buffer.floatChannelData();
    const std::int64_t stride = buffer.stride();
    if (s.talkback && !s.talkback->acceptsTap(Q, buffer.format().sampleRate(), data != nullptr, stride)) return;
    if (!CaptureChannelMapping::tapLayoutIsSupported(data != nullptr, stride, Q)) return;
    // This guard keeps the planes_ indexing in the chunk loop inside the table.
    if (Q > static_cast<std::int64_t>(planes_.size())) return;  // not the negotiated format

    if (s.meter) s.meter->update(data, Q, frames);
    if (s.accumulator) s.accumulator->record(data, Q, frames);
    const CaptureProviders& p = s.providers;
    if (p.inputMutes) {
        // Mutes zero the buffer in place after metering and recording. The meter and accumulator
        // therefore see unmuted input, while programme, talkback and lanes see it muted. Only the
        // first 64 channels can be muted.
        p.inputMutes(p.context, s.inputMutes);
        const std::int64_t muted = std::min<std::int64_t>(Q, 64);
        for (std::int64_t c = 0; c < muted; ++c) {
            if (s.inputMutes[c] != 0) std::fill_n(data[c], frames, 0.0f);
        }
    }
    if (p.route) p.route(p.context, s.route, 64);
    if (p.mix) p.mix(p.context, s.mixSlotOut, s.mixCoefficients);

    const std::int64_t R = s.renderChannels;
    std::int64_t chunk = maxChunkFrames(s.interleaveScratchCap, R, rendererFrameCapacity);
    // Authoritative racks limit the chunk to their frame capacity, so their dimension check in
    // CaptureSourceProcessing passes.
    if (s.racks && s.racks->isAuthoritative()) chunk = std::min<std::int64_t>(chunk, SourceAudioUnitRacks::frameCapacity);
    const bool lanesAllowed = (!s.racks || s.racks->rawSourceConsumersAllowed()) && !s.holdProgramme;

    for (std::int64_t offset = 0; offset < frames;) {
        const std::int64_t n = std::min(chunk, frames - offset);
        const auto token = s.ring->beginProgrammeWrite(R);
        // A refused token ends the whole block, including lanes, for this chunk and every later
        // one.
        if (!token) return;
        for (std::int64_t c = 0; c < Q; ++c) planes_[static_cast<std::size_t>(c)] = data[c] + offset;
        const float* const* planes = planes_.data();
        const bool ok = CaptureSourceProcessing::process(planes, Q, n, s.route, R, s.interleaveScratch,
                                                         s.interleaveScratchCap, s.mixSlotOut, s.mixCoefficients,
                                                         MixSlots::count, 64, precise, s.racks.get(), s.renderer.get());
        // A failed chunk writes to neither the ring, talkback nor lanes, yet the offset still
        // advances past it.
        if (ok) {
            if (s.talkback) {
                // With talkback present, the planar chunk goes to it and the scratch is not
                // written to the ring.
                s.talkback->writePlanar(planes, Q, n);
            } else {
                // While held, the ring still receives R × n samples, all zero.
                if (s.holdProgramme) std::fill_n(s.interleaveScratch, R * n, 0.0f);
                s.ring->writeProgramme(s.interleaveScratch, R * n, *token);
            }
            if (lanesAllowed) {
                for (const auto& lane : s.lanes) lane->feed(planes, Q, n);
            }
        }
        offset += n;
    }
}

}  // namespace zevro
