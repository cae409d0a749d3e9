#include "ZevroCore/Transport/CaptureChannelMapping.h"

#include <algorithm>

#include "ZevroCore/DSP/ChannelLanes.h"

namespace zevro {
namespace {

constexpr std::int64_t kMaxCoefficientStride = 64;

/// Replaces each listed slot's output channel in every frame with the slot's
/// weighted sum of the first `channels` planes. Each frame's sum starts at 0
/// and adds the products in channel order in `Sum` precision, exactly as
/// MixingPrecision::weightedSum does frame by frame (the tests hold them equal). Frames go in stack-held blocks, and each block
/// of a source channel is read once for all slots while it is in cache.
template <typename Sum>
ZEVRO_LANE_KERNEL void replaceWithWeightedSums(const float* const* planar, std::int64_t channels, const std::int64_t* slots,
                             std::int64_t slotCount, const std::int64_t* slotOut, const float* coefficients,
                             std::int64_t stride, std::int64_t frames, float* dst, std::int64_t renderChannels) {
    constexpr std::int64_t kBlock = 64;
    Sum sums[MixSlots::count][kBlock];
    for (std::int64_t start = 0; start < frames; start += kBlock) {
        const std::int64_t n = std::min(kBlock, frames - start);
        for (std::int64_t a = 0; a < slotCount; ++a) std::fill(sums[a], sums[a] + n, Sum(0));
        for (std::int64_t c = 0; c < channels; ++c) {
            const float* samples = planar[c] + start;
            for (std::int64_t a = 0; a < slotCount; ++a) {
                const Sum weight = static_cast<Sum>(coefficients[slots[a] * stride + c]);
                Sum* sum = sums[a];
                if (n == kBlock) {
                    // A constant trip count lets -O2 vectorise the common case too.
                    for (std::int64_t i = 0; i < kBlock; ++i) sum[i] += weight * static_cast<Sum>(samples[i]);
                } else {
                    for (std::int64_t i = 0; i < n; ++i) sum[i] += weight * static_cast<Sum>(samples[i]);
                }
            }
        }
        for (std::int64_t a = 0; a < slotCount; ++a) {
            float* out = dst + start * renderChannels + slotOut[slots[a]];
            for (std::int64_t i = 0; i < n; ++i) out[i * renderChannels] = static_cast<float>(sums[a][i]);
        }
    }
}

}  // namespace

std::optional<std::int64_t> CaptureChannelMapping::sourceIndex(std::int64_t route, std::int64_t sourceChannels) {
    if (sourceChannels > 0 && route >= 0 && route < sourceChannels) return route;
    return std::nullopt;
}

bool CaptureChannelMapping::interleave(const float* const* planar, std::int64_t sourceChannels, std::int64_t frames,
                                       const std::int64_t* route, std::int64_t renderChannels, float* dst,
                                       std::int64_t dstCapacity) noexcept {
    if (sourceChannels < 1 || frames < 1 || renderChannels < 1 || dstCapacity < 1) return false;
    if (dstCapacity / frames < renderChannels) return false;
    for (std::int64_t j = 0; j < renderChannels; ++j) {
        float* out = dst + j;
        if (const auto source = sourceIndex(route[j], sourceChannels)) {
            const float* samples = planar[*source];
            for (std::int64_t f = 0; f < frames; ++f) out[f * renderChannels] = samples[f];
        } else {
            for (std::int64_t f = 0; f < frames; ++f) out[f * renderChannels] = 0.0f;
        }
    }
    return true;
}

bool CaptureChannelMapping::interleaveAndMix(const float* const* planar, std::int64_t sourceChannels,
                                             std::int64_t frames, const std::int64_t* route,
                                             std::int64_t renderChannels, float* dst, std::int64_t dstCapacity,
                                             const std::int64_t* mixSlotOut, const float* mixCoefficients,
                                             std::int64_t mixSlots, std::int64_t coefficientStride,
                                             bool precise) noexcept {
    if (mixSlots > MixSlots::count || coefficientStride < 1 || coefficientStride > kMaxCoefficientStride) return false;
    if (!interleave(planar, sourceChannels, frames, route, renderChannels, dst, dstCapacity)) return false;
    // Slots that write the render width, minus those a later slot overwrites.
    std::int64_t slots[MixSlots::count];
    std::int64_t slotCount = 0;
    for (std::int64_t s = 0; s < mixSlots; ++s) {
        const std::int64_t output = mixSlotOut[s];
        if (output < 0 || output >= renderChannels) continue;
        if (std::find(mixSlotOut + s + 1, mixSlotOut + mixSlots, output) != mixSlotOut + mixSlots) continue;
        slots[slotCount++] = s;
    }
    const std::int64_t summed = std::min(coefficientStride, sourceChannels);
    if (precise) {
        replaceWithWeightedSums<double>(planar, summed, slots, slotCount, mixSlotOut, mixCoefficients,
                                        coefficientStride, frames, dst, renderChannels);
    } else {
        replaceWithWeightedSums<float>(planar, summed, slots, slotCount, mixSlotOut, mixCoefficients,
                                       coefficientStride, frames, dst, renderChannels);
    }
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
