/*
 * Implements the capture-side channel arithmetic. interleave and interleaveAndMix first check the
 * block against the destination and then hand all sample work to CaptureProgrammeKernel; the
 * mixing path first reduces the mix slots to an ordered list of effective ones.
 * highestRequiredSourceIndex finds the highest source channel that the route, the mix coefficients
 * and the renderers need, with a sentence naming who needs it. widthVerdict compares that channel
 * with the negotiated tap width.
 */
#include "ZevroCore/Transport/CaptureChannelMapping.h"

#include <algorithm>

#include "ZevroCore/Transport/CaptureProgrammeKernel.h"

namespace zevro {
namespace {

constexpr std::int64_t kMaxCoefficientStride = 64;

// Compares by division, so frames × renderChannels is never formed and cannot overflow. Example:
// 512 frames of 8 channels need 4096 samples; a capacity of 4095 gives 4095 / 512 = 7 < 8 and
// fails.
bool blockFits(std::int64_t sourceChannels, std::int64_t frames, std::int64_t renderChannels,
               std::int64_t dstCapacity) {
    if (sourceChannels < 1 || frames < 1 || renderChannels < 1 || dstCapacity < 1) return false;
    return dstCapacity / frames >= renderChannels;
}

}  // namespace

// For 4 source channels, route 3 gives 3, while 4 or −1 give nothing.
std::optional<std::int64_t> CaptureChannelMapping::sourceIndex(std::int64_t route, std::int64_t sourceChannels) {
    if (sourceChannels > 0 && route >= 0 && route < sourceChannels) return route;
    return std::nullopt;
}

bool CaptureChannelMapping::interleave(const float* const* planar, std::int64_t sourceChannels, std::int64_t frames,
                                       const std::int64_t* route, std::int64_t renderChannels, float* dst,
                                       std::int64_t dstCapacity) noexcept {
    if (!blockFits(sourceChannels, frames, renderChannels, dstCapacity)) return false;
    CaptureProgrammeKernel::run({.planar = planar,
                                 .sourceChannels = sourceChannels,
                                 .frames = frames,
                                 .route = route,
                                 .renderChannels = renderChannels,
                                 .dst = dst});
    return true;
}

bool CaptureChannelMapping::interleaveAndMix(const float* const* planar, std::int64_t sourceChannels,
                                             std::int64_t frames, const std::int64_t* route,
                                             std::int64_t renderChannels, float* dst, std::int64_t dstCapacity,
                                             const std::int64_t* mixSlotOut, const float* mixCoefficients,
                                             std::int64_t mixSlots, std::int64_t coefficientStride,
                                             bool precise) noexcept {
    // Both checks run before anything is written; limiting mixSlots to MixSlots::count also keeps
    // `slots` in bounds.
    if (mixSlots > MixSlots::count || coefficientStride < 1 || coefficientStride > kMaxCoefficientStride) return false;
    if (!blockFits(sourceChannels, frames, renderChannels, dstCapacity)) return false;
    // Slots that write the render width, minus those a later slot overwrites,
    // in ascending output order.
    std::int64_t slots[MixSlots::count];
    std::int64_t slotCount = 0;
    for (std::int64_t s = 0; s < mixSlots; ++s) {
        const std::int64_t output = mixSlotOut[s];
        // Slots whose output is empty (−1) or beyond the render width are dropped.
        if (output < 0 || output >= renderChannels) continue;
        // A slot is dropped when a later slot names the same output, so the last one wins. For
        // outputs {2, 0, 2, −1}, slot 0 is dropped and `slots` ends as {1, 2}, ordered by outputs
        // 0 then 2.
        if (std::find(mixSlotOut + s + 1, mixSlotOut + mixSlots, output) != mixSlotOut + mixSlots) continue;
        std::int64_t at = slotCount++;
        // Insertion step: entries with a higher output shift one place right and s goes into the
        // gap.
        for (; at > 0 && mixSlotOut[slots[at - 1]] > output; --at) slots[at] = slots[at - 1];
        slots[at] = s;
    }
    CaptureProgrammeKernel::run({.planar = planar,
                                 .sourceChannels = sourceChannels,
                                 .frames = frames,
                                 .route = route,
                                 .renderChannels = renderChannels,
                                 .dst = dst,
                                 .slots = slots,
                                 .slotCount = slotCount,
                                 .slotOut = mixSlotOut,
                                 .coefficients = mixCoefficients,
                                 .coefficientStride = coefficientStride,
                                 .summedChannels = std::min(coefficientStride, sourceChannels),
                                 .precise = precise});
    return true;
}

bool CaptureChannelMapping::tapLayoutIsSupported(bool isFloat32, std::int64_t stride, std::int64_t channels) {
    return isFloat32 && stride == 1 && channels > 0;
}

CaptureChannelMapping::SourceRequirement CaptureChannelMapping::highestRequiredSourceIndex(
    const std::int64_t* route, std::int64_t renderChannels, const std::int64_t* mixSlotOut, const float* mixCoeff,
    std::int64_t mixSlots, std::int64_t coeffStride, std::int64_t spatialHighestSourceChannel,
    std::int64_t roomHighestSourceChannel) {
    SourceRequirement current;
    // The origin sentence is built only when an index strictly beats the current highest. Strings
    // are therefore made on demand, an equal later index keeps the earlier reason, and, starting
    // from −1, negative indices never count.
    const auto consider = [&current](std::int64_t index, auto&& origin) {
        if (index > current.highestIndex) current = SourceRequirement{index, origin()};
    };
    if (route != nullptr) {
        for (std::int64_t i = 0; i < renderChannels; ++i) {
            const std::int64_t v = route[i];
            consider(v, [&] {
                return "output slot " + std::to_string(i) + " routed to source channel " + std::to_string(v);
            });
        }
    }
    if (mixSlotOut != nullptr && mixCoeff != nullptr && mixSlots > 0 && coeffStride > 0) {
        for (std::int64_t i = 0; i < mixSlots; ++i) {
            const std::int64_t d = mixSlotOut[i];
            if (d < 0 || d >= renderChannels) continue;
            // Scans from the highest channel down and stops at the first non-zero coefficient, so
            // only the slot's highest used channel counts: coefficients {0.5, 0, 0.2, 0} give
            // channel 2.
            for (std::int64_t c = coeffStride - 1; c >= 0; --c) {
                if (mixCoeff[i * coeffStride + c] == 0.0f) continue;
                consider(c, [&] {
                    return "mix slot " + std::to_string(i) + " \u2192 output " + std::to_string(d) +
                           " has a non-zero coefficient on source channel " + std::to_string(c);
                });
                break;
            }
        }
    }
    // A renderer value of −1 means inactive and is skipped.
    if (spatialHighestSourceChannel >= 0) {
        consider(spatialHighestSourceChannel, [&] {
            return "the active Apple Spatial renderer's bed reads source channel " +
                   std::to_string(spatialHighestSourceChannel);
        });
    }
    if (roomHighestSourceChannel >= 0) {
        consider(roomHighestSourceChannel, [&] {
            return "the active FENTO Room renderer has a speaker on source channel " +
                   std::to_string(roomHighestSourceChannel);
        });
    }
    return current;
}

// Checks run in order: a tap below 1 channel is rejected; a tap as wide as the device is always
// ok; otherwise the highest needed index must be below the tap width. Device 8, tap 2: index 1 is
// ok, index 3 is rejected.
CaptureChannelMapping::WidthVerdict CaptureChannelMapping::widthVerdict(std::int64_t deviceTruthChannels,
                                                                        std::int64_t tapChannels,
                                                                        const SourceRequirement& requirement) {
    const std::string t = std::to_string(tapChannels);
    if (tapChannels < 1) {
        return WidthVerdict::rejected("negotiated tap width is " + t + "ch \u2014 no channel can be delivered");
    }
    if (tapChannels >= deviceTruthChannels) return WidthVerdict::ok();
    if (requirement.highestIndex < tapChannels) return WidthVerdict::ok();
    return WidthVerdict::rejected("device reports " + std::to_string(deviceTruthChannels) +
                                  "ch input but the negotiated callback is only " + t + "ch, while source channel " +
                                  std::to_string(requirement.highestIndex) + " (0-based) is needed: " +
                                  requirement.origin + ". Channels " + t +
                                  " and above are not delivered at all, so they run silent \u2014 never filled with "
                                  "another channel's material.");
}

}  // namespace zevro
