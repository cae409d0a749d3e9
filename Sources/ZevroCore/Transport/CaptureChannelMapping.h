#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace zevro {

/// The fixed number of mix slots the capture side carries.
struct MixSlots {
    static constexpr std::int64_t count = 32;
};

/// Channel arithmetic of the capture side: route lookups, interleaving and
/// mixing planar source channels into the programme, the highest source
/// channel anything needs, and whether a tap width can deliver it. Pure
/// functions; interleaving and mixing allocate nothing and may run on the tap.
///
/// Planar input is one float pointer per source channel; interleaved output
/// puts frame f, channel j at f × renderChannels + j; a route holds one source
/// index per render channel; mix slots are output channels (−1 = empty) with
/// coefficients slot-major, slot s and source channel c at s × stride + c.
class CaptureChannelMapping final {
public:
    CaptureChannelMapping() = delete;

    struct SourceRequirement {
        /// The highest zero-based source channel to deliver, −1 for none.
        std::int64_t highestIndex = -1;
        /// Who needs it, as a sentence for diagnostics.
        std::string origin = "nothing routed";

        static SourceRequirement none() { return {}; }
        bool operator==(const SourceRequirement&) const = default;
    };

    struct WidthVerdict {
        enum class Kind { ok, rejected };
        Kind kind = Kind::ok;
        /// The explanation of a rejection; empty when ok.
        std::string text;

        static WidthVerdict ok() { return {}; }
        static WidthVerdict rejected(std::string text) { return {Kind::rejected, std::move(text)}; }
        bool isOk() const { return kind == Kind::ok; }
        bool operator==(const WidthVerdict&) const = default;
    };

    /// The route entry when it names one of `sourceChannels` channels.
    static std::optional<std::int64_t> sourceIndex(std::int64_t route, std::int64_t sourceChannels);

    /// Writes `frames` frames of `renderChannels` channels, each from the
    /// source channel its route entry names (silence for any other entry).
    /// False, with nothing written, when a count is below 1 or the frames do
    /// not fit `dstCapacity` samples.
    static bool interleave(const float* const* planar, std::int64_t sourceChannels, std::int64_t frames,
                           const std::int64_t* route, std::int64_t renderChannels, float* dst,
                           std::int64_t dstCapacity) noexcept;

    /// As `interleave`, then every slot whose output is a render channel
    /// replaces that channel with its weighted sum of the first
    /// min(stride, sourceChannels) source channels (later slots win), summed
    /// in channel order in double precision when `precise`, else in single.
    /// False, with nothing written, for more than `MixSlots::count` slots or a
    /// stride outside 1…64.
    static bool interleaveAndMix(const float* const* planar, std::int64_t sourceChannels, std::int64_t frames,
                                 const std::int64_t* route, std::int64_t renderChannels, float* dst,
                                 std::int64_t dstCapacity, const std::int64_t* mixSlotOut,
                                 const float* mixCoefficients, std::int64_t mixSlots, std::int64_t coefficientStride,
                                 bool precise) noexcept;

    /// Only planar 32-bit float buffers with at least one channel can be read.
    static bool tapLayoutIsSupported(bool isFloat32, std::int64_t stride, std::int64_t channels);

    /// The highest source channel that the route, the mix slots (when both
    /// tables are given) and the two renderers (−1 when inactive) need; on a
    /// tie the earlier reason stays.
    static SourceRequirement highestRequiredSourceIndex(const std::int64_t* route, std::int64_t renderChannels,
                                                        const std::int64_t* mixSlotOut, const float* mixCoeff,
                                                        std::int64_t mixSlots, std::int64_t coeffStride,
                                                        std::int64_t spatialHighestSourceChannel,
                                                        std::int64_t roomHighestSourceChannel);

    /// Whether a tap of `tapChannels` channels can deliver the requirement on
    /// a device that reports `deviceTruthChannels` input channels.
    static WidthVerdict widthVerdict(std::int64_t deviceTruthChannels, std::int64_t tapChannels,
                                     const SourceRequirement& requirement);
};

}  // namespace zevro
