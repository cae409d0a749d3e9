/*
 * Tests CaptureChannelMapping, which copies planar capture channels into an interleaved buffer
 * following a per-output route. It can also overwrite chosen outputs with weighted mixes of the
 * source channels. It then works out which source channel a setup needs and whether the negotiated
 * tap width can deliver it. Copy and mix are checked for their results, for refusals that must
 * leave the destination untouched, and for zero heap use. Mixes must match
 * MixingPrecision::weightedSum bit for bit in both precisions. The requirement and verdict
 * functions are checked by their returned indices and reason texts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Support/RealtimeAssertions.h"
#include "ZevroCore/Transport/CaptureChannelMapping.h"
#include "ZevroCore/DSP/MixingPrecision.h"

using namespace zevro;
using Mapping = CaptureChannelMapping;
using Requirement = CaptureChannelMapping::SourceRequirement;
using Verdict = CaptureChannelMapping::WidthVerdict;

namespace {

// Sentinel fill for destinations: any sample still equal to it was never written.
constexpr float kUntouched = -7.0f;

/// Planar source channels whose channel c, frame f holds (c + 1) + f / 1024.
struct Planar {
    // Owns the samples, while pointers holds one pointer per channel for the planar calls.
    std::vector<std::vector<float>> channels;
    std::vector<const float*> pointers;
    Planar(std::int64_t count, std::int64_t frames) {
        for (std::int64_t c = 0; c < count; ++c) {
            std::vector<float> samples;
            // Every sample differs by channel and by frame, so a misrouted or shifted sample
            // breaks the comparison.
            for (std::int64_t f = 0; f < frames; ++f) samples.push_back(float(c + 1) + float(f) / 1024.0f);
            channels.push_back(std::move(samples));
        }
        // Pointers are taken only after every channel is stored, because adding to channels can
        // move the inner vectors.
        for (const auto& channel : channels) pointers.push_back(channel.data());
    }
};

/// The mixing law's own per-frame weighted sum: the block-wise mixer must
/// agree with it bit for bit.
float referenceSum(const Planar& source, const float* weights, std::int64_t count, std::int64_t frame, bool precise) {
    return MixingPrecision::weightedSum(source.pointers.data(), frame, weights, count, precise);
}

TEST(CaptureChannelMapping, SourceIndexAndTapLayout) {
    struct IndexCase {
        std::int64_t route, sources;
        std::optional<std::int64_t> expected;
    };
    // A route entry is a valid source index only inside [0, sources), so with zero sources no
    // entry is valid.
    for (const auto& c : std::vector<IndexCase>{{3, 4, 3}, {0, 1, 0}, {4, 4, {}}, {-1, 4, {}}, {0, 0, {}}}) {
        EXPECT_EQ(Mapping::sourceIndex(c.route, c.sources), c.expected) << c.route << "/" << c.sources;
    }
    struct LayoutCase {
        bool isFloat;
        std::int64_t stride, channels;
        bool supported;
    };
    // Only float samples with stride 1 and at least one channel are accepted; non-float, stride 0
    // or 2, and zero channels are refused.
    for (const auto& c : std::vector<LayoutCase>{
             {true, 1, 2, true}, {true, 2, 2, false}, {false, 1, 2, false}, {true, 1, 0, false}, {true, 0, 1, false}}) {
        EXPECT_EQ(Mapping::tapLayoutIsSupported(c.isFloat, c.stride, c.channels), c.supported)
            << c.isFloat << " " << c.stride << " " << c.channels;
    }
}

TEST(CaptureChannelMapping, InterleaveFollowsTheRouteAndRefusesWhatDoesNotFit) {
    struct Case {
        std::int64_t sources, frames, render, capacity;
        bool written;
    };
    // Each case needs frames × render samples of capacity, here 512 × 8 = 4096; any zero among
    // sources, frames, render width or capacity is refused.
    const std::vector<Case> cases = {
        {4, 512, 8, 4'095, false},  // 4,095 ÷ 512 = 7 < 8
        {4, 512, 8, 4'096, true},
        {0, 512, 8, 4'096, false},
        {4, 0, 8, 4'096, false},
        {4, 512, 0, 4'096, false},
        {4, 512, 8, 0, false},
    };
    const Planar source(4, 512);
    // Entries 9, -1 and 4 fall outside the four source channels, so those outputs must come out as
    // zeros.
    const std::vector<std::int64_t> route = {2, 9, -1, 0, 1, 2, 3, 4};
    for (const auto& c : cases) {
        std::vector<float> dst(4'096, kUntouched);
        bool written = false;
        const auto heap = testing_support::heapOperationsInRealtime([&] {
            written = Mapping::interleave(source.pointers.data(), c.sources, c.frames, route.data(), c.render,
                                          dst.data(), c.capacity);
        });
        EXPECT_EQ(heap, 0u);
        EXPECT_EQ(written, c.written) << c.capacity;
        // A refused call must leave every sample at the sentinel.
        if (!c.written) {
            EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](float s) { return s == kUntouched; }));
            continue;
        }
        for (std::int64_t f = 0; f < c.frames; ++f) {
            for (std::int64_t j = 0; j < c.render; ++j) {
                const std::int64_t r = route[j];
                const float expected = (r >= 0 && r < c.sources) ? source.channels[r][f] : 0.0f;
                ASSERT_EQ(dst[f * c.render + j], expected) << "frame " << f << " channel " << j;
            }
        }
    }
}

TEST(CaptureChannelMapping, MixSlotsReplaceTheirOutputInTheChosenPrecision) {
    constexpr std::int64_t kFrames = 600;  // more than one internal block
    constexpr std::int64_t kSources = 3;
    constexpr std::int64_t kRender = 4;
    constexpr std::int64_t kStride = 64;
    const Planar source(kSources, kFrames);
    const std::vector<std::int64_t> route = {0, 1, 2, 0};
    // Slot 0 targets channel 1; slot 1 is empty (−1); slot 2 points past the
    // render width; slots 3 and 4 both target channel 3, so slot 4 wins.
    const std::vector<std::int64_t> outputs = {1, -1, kRender, 3, 3};
    // Slot s keeps its weights from index s × kStride; only the first kSources weights of a slot
    // take part in a mix.
    std::vector<float> coefficients(outputs.size() * kStride, 0.0f);
    auto set = [&](std::size_t slot, std::vector<float> weights) {
        std::copy(weights.begin(), weights.end(), coefficients.begin() + std::ptrdiff_t(slot * kStride));
    };
    set(0, {0.5f, 0.25f, 0.125f, 9.0f});  // the fourth weight has no source channel
    set(1, {1, 1, 1});
    set(2, {1, 1, 1});
    set(3, {7, 7, 7});
    set(4, {0.1f, -0.3f, 0.7f});

    // Both precisions run over the same source and slots.
    for (bool precise : {false, true}) {
        std::vector<float> dst(kFrames * kRender, kUntouched);
        bool written = false;
        const auto heap = testing_support::heapOperationsInRealtime([&] {
            written = Mapping::interleaveAndMix(source.pointers.data(), kSources, kFrames, route.data(), kRender,
                                                dst.data(), std::int64_t(dst.size()), outputs.data(),
                                                coefficients.data(), std::int64_t(outputs.size()), kStride, precise);
        });
        EXPECT_EQ(heap, 0u);
        ASSERT_TRUE(written);
        for (std::int64_t f = 0; f < kFrames; ++f) {
            // Outputs 0 and 2 keep their routed samples and outputs 1 and 3 take mix results; slot
            // 0's fourth weight must not contribute, and the empty and out-of-width slots change
            // nothing.
            const float expected[kRender] = {
                source.channels[0][f],
                referenceSum(source, &coefficients[0 * kStride], kSources, f, precise),
                source.channels[2][f],
                referenceSum(source, &coefficients[4 * kStride], kSources, f, precise),
            };
            for (std::int64_t j = 0; j < kRender; ++j) {
                ASSERT_EQ(dst[f * kRender + j], expected[j]) << "precise " << precise << " frame " << f << " ch " << j;
            }
        }
    }
}

TEST(CaptureChannelMapping, PreciseSumsKeepWhatSinglePrecisionLoses) {
    // 1e8 + 1 − 1e8: single precision loses the 1, double precision keeps it.
    const std::vector<float> a = {1e8f}, b = {1.0f}, c = {1e8f};
    const float* planar[] = {a.data(), b.data(), c.data()};
    // One frame and one output channel, routed to source 0 and then replaced by slot 0.
    const std::int64_t route[] = {0};
    const std::int64_t outputs[] = {0};
    const float weights[] = {1.0f, 1.0f, -1.0f};
    struct Case {
        bool precise;
        float expected;
    };
    for (const auto& test : std::vector<Case>{{false, 0.0f}, {true, 1.0f}}) {
        float dst = kUntouched;
        // The stride equals the weight count, 3, so the single slot reads exactly the three
        // weights.
        ASSERT_TRUE(Mapping::interleaveAndMix(planar, 3, 1, route, 1, &dst, 1, outputs, weights, 1, 3, test.precise));
        EXPECT_EQ(dst, test.expected) << test.precise;
    }
}

TEST(CaptureChannelMapping, InterleaveAndMixRefusals) {
    const Planar source(2, 16);
    const std::vector<std::int64_t> route = {0, 1};
    // Every slot targets output 0, and the coefficient table covers the widest stride tried (40
    // slots × 65).
    const std::vector<std::int64_t> outputs(40, 0);
    const std::vector<float> coefficients(40 * 65, 1.0f);
    struct Case {
        std::string name;
        std::int64_t slots, stride, capacity;
        bool written;
    };
    // The table sets the limits: at most 32 slots, a stride from 1 to 64, and a capacity of at
    // least 16 frames × 2 channels = 32. Zero slots is accepted as a plain interleave.
    const std::vector<Case> cases = {
        {"33 slots", 33, 64, 32, false},      {"32 slots", 32, 64, 32, true},
        {"stride 65", 1, 65, 32, false},      {"stride 0", 1, 0, 32, false},
        {"stride 1", 1, 1, 32, true},         {"too small for the frames", 1, 64, 31, false},
        {"no slots", 0, 64, 32, true},
    };
    for (const auto& c : cases) {
        std::vector<float> dst(32, kUntouched);
        const bool written =
            Mapping::interleaveAndMix(source.pointers.data(), 2, 16, route.data(), 2, dst.data(), c.capacity,
                                      outputs.data(), coefficients.data(), c.slots, c.stride, true);
        EXPECT_EQ(written, c.written) << c.name;
        // A refusal leaves all 32 samples untouched, and a success writes all 32.
        EXPECT_EQ(std::count(dst.begin(), dst.end(), kUntouched), c.written ? 0 : 32) << c.name;
    }
}

TEST(CaptureChannelMapping, HighestRequiredSourceIndexNamesItsReason) {
    struct Case {
        std::string name;
        std::vector<std::int64_t> route;
        std::vector<std::int64_t> outputs;  // empty: no slot tables given
        std::vector<float> coefficients;
        std::int64_t stride;
        std::int64_t spatial, room;
        Requirement expected;
    };
    // With stride 8, slot 1 begins at index 8, so index 13 is its weight on source channel 5.
    std::vector<float> slotOn5(2 * 8, 0.0f);
    slotOn5[8 + 5] = 0.5f;  // slot 1, source channel 5
    slotOn5[2] = 1.0f;      // slot 0, source channel 2
    // The route raises the requirement to its highest entry, with the reason taken from the first
    // output that reaches it. Any non-zero coefficient of a slot inside the render width can raise
    // it further. A spatial or room renderer channel (-1 when absent) replaces the reason only
    // when strictly higher.
    const std::vector<Case> cases = {
        {"route", {0, 1}, {}, {}, 0, -1, -1, {1, "output slot 1 routed to source channel 1"}},
        {"first of equal route entries", {3, 3}, {}, {}, 0, -1, -1, {3, "output slot 0 routed to source channel 3"}},
        {"route beyond the source is still required", {40}, {}, {}, 0, -1, -1,
         {40, "output slot 0 routed to source channel 40"}},
        {"nothing", {-1, -1}, {}, {}, 0, -1, -1, Requirement::none()},
        {"an all-zero slot requires nothing", {0, 1}, {0}, std::vector<float>(8, 0.0f), 8, -1, -1,
         {1, "output slot 1 routed to source channel 1"}},
        {"highest non-zero coefficient of a slot", {0, 1}, {0, 1}, slotOn5, 8, -1, -1,
         {5, "mix slot 1 \u2192 output 1 has a non-zero coefficient on source channel 5"}},
        {"a slot outside the render width requires nothing", {0, 1}, {0, 2}, slotOn5, 8, -1, -1,
         {2, "mix slot 0 \u2192 output 0 has a non-zero coefficient on source channel 2"}},
        {"a tie keeps the route's reason", {0, 1}, {}, {}, 0, 1, -1, {1, "output slot 1 routed to source channel 1"}},
        {"spatial renderer", {0, 1}, {}, {}, 0, 7, -1,
         {7, "the active Apple Spatial renderer's bed reads source channel 7"}},
        {"room renderer last", {0}, {}, {}, 0, 7, 9, {9, "the active FENTO Room renderer has a speaker on source channel 9"}},
        {"room renderer alone", {-1}, {}, {}, 0, -1, 0, {0, "the active FENTO Room renderer has a speaker on source channel 0"}},
    };
    for (const auto& c : cases) {
        // Without slots both tables are passed as null with a slot count of zero.
        const bool slots = !c.outputs.empty();
        const auto requirement = Mapping::highestRequiredSourceIndex(
            c.route.data(), std::int64_t(c.route.size()), slots ? c.outputs.data() : nullptr,
            slots ? c.coefficients.data() : nullptr, std::int64_t(c.outputs.size()), c.stride, c.spatial, c.room);
        EXPECT_EQ(requirement, c.expected) << c.name;
    }
    // none() is index -1 with the reason "nothing routed".
    EXPECT_EQ(Requirement::none(), (Requirement{-1, "nothing routed"}));
}

TEST(CaptureChannelMapping, WidthVerdictTexts) {
    const Requirement needs63{63, "output slot 0 routed to source channel 63"};
    const Requirement needs1{1, "output slot 1 routed to source channel 1"};
    struct Case {
        std::int64_t device, tap;
        Requirement requirement;
        Verdict expected;
    };
    // In these cases a rejection for width comes only when the tap is narrower than the device and
    // the needed index is at or above the tap width, as with channel 1 on a 1-channel tap. A tap
    // width of zero or less is always rejected with its own text.
    const std::vector<Case> cases = {
        {16, 64, needs63, Verdict::ok()},
        {16, 16, needs63, Verdict::ok()},
        {16, 1, Requirement{0, "output slot 0 routed to source channel 0"}, Verdict::ok()},
        {16, 1, Requirement::none(), Verdict::ok()},
        {16, 1, needs1,
         Verdict::rejected("device reports 16ch input but the negotiated callback is only 1ch, while source channel 1 "
                           "(0-based) is needed: output slot 1 routed to source channel 1. Channels 1 and above are "
                           "not delivered at all, so they run silent \u2014 never filled with another channel's "
                           "material.")},
        {16, 0, needs1, Verdict::rejected("negotiated tap width is 0ch \u2014 no channel can be delivered")},
        {0, 0, Requirement::none(), Verdict::rejected("negotiated tap width is 0ch \u2014 no channel can be delivered")},
        {4, -2, Requirement::none(), Verdict::rejected("negotiated tap width is -2ch \u2014 no channel can be delivered")},
    };
    for (const auto& c : cases) {
        const auto verdict = Mapping::widthVerdict(c.device, c.tap, c.requirement);
        EXPECT_EQ(verdict, c.expected) << c.device << "/" << c.tap;
        // isOk() must agree with the verdict's kind.
        EXPECT_EQ(verdict.isOk(), c.expected.kind == Verdict::Kind::ok);
    }
}

}  // namespace
