/*
 * Produces one chunk of interleaved programme from planar sources. Without authoritative racks, it
 * validates the dimensions, lets CaptureChannelMapping route and mix into destination, then hands
 * the raw planes to the renderer. With authoritative racks, it clears the chunk and lets the racks
 * add their processed sources, passing each source's renderer output through forwardToRenderer.
 */
#include "ZevroCore/Transport/CaptureSourceProcessing.h"

#include <algorithm>

#include "ZevroCore/Hosting/SourceAudioUnitRacks.h"
#include "ZevroCore/Transport/CaptureChannelMapping.h"
#include "ZevroCore/Transport/CaptureRendererProcessing.h"

namespace zevro {
namespace {

// Adapts the racks' plain-function consumer to the renderer object carried as context. A null
// context reports failure instead of calling through.
bool forwardToRenderer(void* context, const SourceAudioUnitRendererOutput& output, const float* interleaved,
                       std::int64_t channels, std::int64_t frames, float* destination, std::int64_t outputChannels) {
    auto* renderer = static_cast<CaptureRendererConsumer*>(context);
    return renderer != nullptr &&
           renderer->processSource(output, interleaved, channels, frames, destination, outputChannels);
}

}  // namespace

bool CaptureSourceProcessing::process(const float* const* planar, std::int64_t sourceChannels, std::int64_t frames,
                                      const std::int64_t* route, std::int64_t renderChannels, float* destination,
                                      std::int64_t destinationCapacity, const std::int64_t* mixSlotOut,
                                      const float* mixCoefficients, std::int64_t mixSlots,
                                      std::int64_t coefficientStride, bool precise, SourceAudioUnitRacks* sourceRacks,
                                      CaptureRendererConsumer* renderer) noexcept {
    const std::int64_t S = sourceChannels;
    const std::int64_t R = renderChannels;
    const std::int64_t F = frames;
    const std::int64_t C = destinationCapacity;
    if (sourceRacks == nullptr || !sourceRacks->isAuthoritative()) {
        // C / F < R rejects a destination too small for R channels of F frames: C 1000 and F 256
        // give 3, so R 4 fails. F < 1 is tested earlier in the chain, so the division never sees
        // zero.
        if (mixSlots > MixSlots::count || coefficientStride < 1 || coefficientStride > 64 || S < 1 || F < 1 ||
            R < 1 || C < 1 || C / F < R) {
            return false;
        }
        if (!CaptureChannelMapping::interleaveAndMix(planar, S, F, route, R, destination, C, mixSlotOut,
                                                     mixCoefficients, mixSlots, coefficientStride, precise)) {
            return false;
        }
        // The renderer then overwrites its pairs on top of the routing and mixing; permitted is
        // always true on this path.
        if (renderer != nullptr) renderer->processRaw(planar, S, F, destination, R, true);
        return true;
    }
    // This path also caps channels at 64 and frames at the racks' capacity. A rejection is
    // recorded as an output-fault hold.
    if (S < 1 || S > 64 || R < 1 || R > 64 || F < 1 || F > SourceAudioUnitRacks::frameCapacity || C < 1 || C / F < R) {
        sourceRacks->outputFaults().holdForInvalidDimensions();
        return false;
    }
    // processAdd adds into destination, so the first R × F samples must start at zero.
    std::fill_n(destination, R * F, 0.0f);
    // Pending latency publications and a busy gate leave the chunk silent;
    // the racks record the holds themselves.
    const SourceAudioUnitRendererConsumer consumer{&forwardToRenderer, renderer};
    const auto outcome = sourceRacks->processAdd(planar, S, F, destination, R, C, precise, &consumer);
    // Only a dimension rejection by the racks counts as failure; every other outcome leaves a
    // usable chunk, possibly silent.
    return !outcome.rejectedDimensions;
}

}  // namespace zevro
