/*
 * Feeds source audio to the spatial and room renderers and writes each renderer's left/right
 * result into two channels of an interleaved destination, replacing what routing put there.
 * processRaw takes the planar sources as given and asks the slot callbacks for each renderer's
 * output pair on every call. processSource first copies an interleaved processed source into the
 * owned planes and takes its pair from the source's renderer output. Both paths share slots_,
 * left_ and right_, and write through scatter, so the pair stored last decides where scatter
 * writes.
 */
#include "ZevroCore/Transport/CaptureRendererProcessing.h"

#include <cmath>

#include "ZevroCore/DSP/RoomRenderer.h"
#include "ZevroCore/DSP/SampleChecks.h"
#include "ZevroCore/DSP/SpatialRenderer.h"

namespace zevro {
namespace {

// Inclusive at both ends: inRange(frames, 1, 4096) accepts both 1 and 4096.
bool inRange(std::int64_t value, std::int64_t low, std::int64_t high) { return value >= low && value <= high; }

}  // namespace

// The trailing () zero-fills each array; planarStorage_ is one block of 64 × 4096 floats.
CaptureRendererProcessing::CaptureRendererProcessing(std::shared_ptr<SpatialRenderer> spatial,
                                                     std::shared_ptr<RoomRenderer> room, Slots spatialSlots,
                                                     Slots roomSlots, void* slotContext)
    : spatial_(std::move(spatial)),
      room_(std::move(room)),
      spatialSlots_(spatialSlots),
      roomSlots_(roomSlots),
      slotContext_(slotContext),
      planarStorage_(new float[static_cast<std::size_t>(maxChannels * frameCapacity)]()),
      left_(new float[frameCapacity]()),
      right_(new float[frameCapacity]()) {
    // Plane k starts k × 4096 floats into the block, so plane 2 begins at offset 8192. Only
    // processSource fills these planes.
    for (std::int64_t k = 0; k < maxChannels; ++k) planes_[static_cast<std::size_t>(k)] = planarStorage_.get() + k * frameCapacity;
}

// Writes only the two slot channels of each frame, at f × outputChannels + slot. Callers must
// first check that both slots lie in [0, outputChannels).
void CaptureRendererProcessing::scatter(std::int64_t frames, float* destination, std::int64_t outputChannels) noexcept {
    for (std::int64_t f = 0; f < frames; ++f) {
        destination[f * outputChannels + slots_[0]] = left_[static_cast<std::size_t>(f)];
        destination[f * outputChannels + slots_[1]] = right_[static_cast<std::size_t>(f)];
    }
}

void CaptureRendererProcessing::processRaw(const float* const* planar, std::int64_t channels, std::int64_t frames,
                                           float* destination, std::int64_t outputChannels, bool permitted) noexcept {
    // If permitted is false or any dimension is out of range, the call returns without touching
    // destination.
    if (!permitted || !inRange(channels, 1, maxChannels) || !inRange(outputChannels, 1, maxChannels) ||
        !inRange(frames, 1, frameCapacity)) {
        return;
    }
    // The pair is checked after each slot callback, because both renderers fill the same slots_.
    const auto pairFits = [&] {
        return inRange(slots_[0], 0, outputChannels - 1) && inRange(slots_[1], 0, outputChannels - 1);
    };
    // Spatial runs before room, so if both name the same pair, the room result overwrites the
    // spatial one.
    if (spatialSlots_ && spatial_) {
        spatialSlots_(slotContext_, slots_.data());
        // Destination is written only when render reports success; otherwise the routed channels
        // stay as they were.
        if (pairFits() && spatial_->render(planar, static_cast<int>(channels), static_cast<int>(frames), left_.get(),
                                           right_.get())) {
            scatter(frames, destination, outputChannels);
        }
    }
    if (roomSlots_ && room_) {
        roomSlots_(slotContext_, slots_.data());
        if (pairFits() &&
            room_->render(planar, static_cast<int>(channels), static_cast<int>(frames), left_.get(), right_.get())) {
            scatter(frames, destination, outputChannels);
        }
    }
}

bool CaptureRendererProcessing::processSource(const SourceAudioUnitRendererOutput& output, const float* interleaved,
                                              std::int64_t channels, std::int64_t frames, float* destination,
                                              std::int64_t outputChannels) noexcept {
    if (!inRange(channels, 1, maxChannels) || !inRange(outputChannels, 1, maxChannels) ||
        !inRange(frames, 1, frameCapacity) || output.channels.size() != 2) {
        return false;
    }
    const std::int64_t l = output.channels[0];
    const std::int64_t r = output.channels[1];
    // A pair whose two channels coincide, or that falls outside the output width, rejects the
    // source before any copying.
    if (l == r || !inRange(l, 0, outputChannels - 1) || !inRange(r, 0, outputChannels - 1)) return false;
    // Stops at the first non-finite sample and leaves the planes partly filled; in that case
    // nothing is rendered or written.
    for (std::int64_t f = 0; f < frames; ++f) {
        for (std::int64_t c = 0; c < channels; ++c) {
            const float value = interleaved[f * channels + c];
            if (!std::isfinite(value)) return false;
            planes_[static_cast<std::size_t>(c)][f] = value;
        }
    }
    // Kind::room selects the room renderer and any other kind selects spatial. If the chosen
    // renderer is absent, rendered stays false.
    const bool room = output.kind == SourceAudioUnitRendererOutput::Kind::room;
    bool rendered = false;
    if (room && room_) {
        rendered = room_->render(planes_.data(), static_cast<int>(channels), static_cast<int>(frames), left_.get(),
                                 right_.get());
    } else if (!room && spatial_) {
        rendered = spatial_->render(planes_.data(), static_cast<int>(channels), static_cast<int>(frames), left_.get(),
                                    right_.get());
    }
    // Non-finite renderer output is rejected, so this path never writes NaN or infinity into
    // destination.
    if (!rendered || !allFinite(left_.get(), frames) || !allFinite(right_.get(), frames)) return false;
    // slots_ is set only after a successful render, so scatter uses this source's pair.
    slots_ = {l, r};
    scatter(frames, destination, outputChannels);
    return true;
}

}  // namespace zevro
