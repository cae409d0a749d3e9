/*
 * Checks CaptureProgrammeKernel::run and CaptureChannelMapping's interleave functions against
 * plainProgramme, a straightforward per-frame reference loop, over a fixed set of awkward shapes.
 * Block builds planar noise, a route that skips and overruns, and coefficients for each shape.
 * expectPlainProgramme reduces slotOut to the slot list the kernel expects, then runs it at every
 * lane register width in both precisions, requiring bit-exact output and no heap operations. The
 * mapping test passes the raw slotOut instead, with one guard sample past the block to show
 * nothing spills.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Support/AwkwardNoise.h"
#include "Support/LaneRegisterWidths.h"
#include "Support/RealtimeAssertions.h"
#include "ZevroCore/DSP/MixingPrecision.h"
#include "ZevroCore/Transport/CaptureChannelMapping.h"
#include "ZevroCore/Transport/CaptureProgrammeKernel.h"

using namespace zevro;

namespace {

// Prefill for destinations, so a sample the code fails to write shows up as −7.
constexpr float kUntouched = -7.0f;

/// One block's shape: source planes, render width, slot outputs (−1 = empty;
/// duplicates and outputs past the render width allowed) and stride.
struct Shape {
    std::string name;
    std::int64_t sources, frames, render;
    std::vector<std::int64_t> slotOut;
    std::int64_t stride;
};

/// Awkward planar input, a route that skips, repeats and points outside the
/// source, and awkward coefficients.
struct Block {
    std::vector<std::vector<float>> planes;
    std::vector<const float*> planar;
    std::vector<std::int64_t> route;
    std::vector<float> coefficients;

    explicit Block(const Shape& s) {
        // The noise comes interleaved, frame f of channel c at f × sources + c, and is split into
        // planes; the seed 29 + frames gives each frame count its own noise.
        const auto noise = testing_support::awkwardNoise(s.frames, s.sources, 29u + std::uint32_t(s.frames));
        for (std::int64_t c = 0; c < s.sources; ++c) {
            std::vector<float> plane;
            for (std::int64_t f = 0; f < s.frames; ++f) plane.push_back(noise[std::size_t(f * s.sources + c)]);
            planes.push_back(std::move(plane));
        }
        for (const auto& plane : planes) planar.push_back(plane.data());
        // Every fifth output from index 3 on is unrouted. The rest take (j × 7) mod (sources + 1),
        // which can equal sources, one past the last plane. With 5 sources, output 5 gets 35 mod 6
        // = 5, which the reference treats as silence.
        for (std::int64_t j = 0; j < s.render; ++j) route.push_back(j % 5 == 3 ? -1 : (j * 7) % (s.sources + 1));
        // One row of stride coefficients per slot, raw slots included.
        coefficients = testing_support::awkwardNoise(std::int64_t(s.slotOut.size()), s.stride, 7u);
    }
};

/// The plain per-frame programme: route every channel, then each slot in
/// order replaces its output with the mixing law's weighted sum.
std::vector<float> plainProgramme(const Shape& s, const Block& b, bool precise) {
    std::vector<float> dst(std::size_t(s.frames * s.render));
    // Only the first min(stride, sources) sources are summed; with stride 7 over 64 sources, 7.
    const std::int64_t summed = std::min(s.stride, s.sources);
    for (std::int64_t f = 0; f < s.frames; ++f) {
        float* frame = dst.data() + f * s.render;
        for (std::int64_t j = 0; j < s.render; ++j) {
            const std::int64_t r = b.route[std::size_t(j)];
            // Negative or past-the-source route entries produce 0.
            frame[j] = r >= 0 && r < s.sources ? b.planes[std::size_t(r)][std::size_t(f)] : 0.0f;
        }
        for (std::size_t slot = 0; slot < s.slotOut.size(); ++slot) {
            const std::int64_t out = s.slotOut[slot];
            // Empty and too-wide slots are ignored; a later slot on the same output overwrites an
            // earlier one.
            if (out < 0 || out >= s.render) continue;
            frame[out] = MixingPrecision::weightedSum(b.planar.data(), f, &b.coefficients[slot * std::size_t(s.stride)],
                                                      summed, precise);
        }
    }
    return dst;
}

/// Bit for bit, except that any NaN matches any NaN: which NaN a sum of two
/// NaNs yields depends on an operand order the compiler may swap.
::testing::AssertionResult sameSamples(const std::vector<float>& expected, const float* actual) {
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const bool bothNaN = std::isnan(expected[i]) && std::isnan(actual[i]);
        // Bit patterns are compared, so −0 and +0 count as different.
        if (!bothNaN && std::bit_cast<std::uint32_t>(expected[i]) != std::bit_cast<std::uint32_t>(actual[i])) {
            return ::testing::AssertionFailure()
                   << "sample " << i << ": expected " << expected[i] << ", got " << actual[i];
        }
    }
    return ::testing::AssertionSuccess();
}

// outputsFrom(9, 10, −1) gives 9, 8, …, 0.
std::vector<std::int64_t> outputsFrom(std::int64_t first, std::int64_t count, std::int64_t step) {
    std::vector<std::int64_t> outputs;
    for (std::int64_t s = 0; s < count; ++s) outputs.push_back(first + s * step);
    return outputs;
}

const std::vector<Shape>& shapes() {
    // Fields in order: name, sources, frames, render width, slot outputs, coefficient stride.
    static const std::vector<Shape> all = {
        {"one frame, one channel", 1, 1, 1, {0}, 1},
        {"no slots, odd width and frames", 5, 67, 7, {}, 64},
        {"frames below one vector", 3, 3, 4, {1, 3}, 64},
        {"slots in descending output order", 9, 130, 13, {12, 0, 7, 5, 3}, 9},
        {"later slots win, empty and too-wide slots", 6, 200, 8, {2, -1, 8, 2, 5, 40, 5}, 64},
        {"stride below the sources", 64, 97, 10, outputsFrom(9, 10, -1), 7},
        {"full width, one chunk and a tail", 64, 1'024 + 29, 64, outputsFrom(0, 32, 2), 64},
        {"all 32 slots over 64 sources, odd width", 64, 333, 35, outputsFrom(34, 32, -1), 64},
    };
    return all;
}

// One shape at every register width the machine has, in both precisions.
void expectPlainProgramme(const Shape& s) {
    const Block b(s);
    // Unique outputs inside the width, the last slot of each, ascending.
    std::vector<std::int64_t> slots;
    for (std::size_t slot = 0; slot < s.slotOut.size(); ++slot) {
        const std::int64_t out = s.slotOut[slot];
        if (out < 0 || out >= s.render) continue;
        // Keeps a slot only if no later slot has the same output. For {2, −1, 8, 2, 5, 40, 5} at
        // width 8 this leaves slots 3 (output 2) and 6 (output 5).
        if (std::find(s.slotOut.begin() + std::ptrdiff_t(slot) + 1, s.slotOut.end(), out) != s.slotOut.end()) {
            continue;
        }
        slots.push_back(std::int64_t(slot));
    }
    // Orders the kept slots by output, which the kernel receives as given.
    std::sort(slots.begin(), slots.end(), [&](auto a, auto c) { return s.slotOut[a] < s.slotOut[c]; });
    for (bool precise : {false, true}) {
        const auto expected = plainProgramme(s, b, precise);
        std::vector<float> dst(expected.size(), kUntouched);
        const CaptureProgramme programme{.planar = b.planar.data(),
                                         .sourceChannels = s.sources,
                                         .frames = s.frames,
                                         .route = b.route.data(),
                                         .renderChannels = s.render,
                                         .dst = dst.data(),
                                         .slots = slots.data(),
                                         .slotCount = std::int64_t(slots.size()),
                                         .slotOut = s.slotOut.data(),
                                         .coefficients = b.coefficients.data(),
                                         .coefficientStride = s.stride,
                                         .summedChannels = std::min(s.stride, s.sources),
                                         .precise = precise};
        // Counts heap operations made during the run; the kernel must make none.
        const auto heap =
            testing_support::heapOperationsInRealtime([&] { CaptureProgrammeKernel::run(programme); });
        EXPECT_EQ(heap, 0u);
        EXPECT_TRUE(sameSamples(expected, dst.data())) << s.name << ", precise " << precise;
    }
}

TEST(CaptureProgrammeKernel, EveryRegisterWidthMatchesThePlainLoopBitForBit) {
    // Repeats every shape under each register width the machine supports.
    testing_support::forEachLaneRegisterWidth([] {
        for (const auto& s : shapes()) expectPlainProgramme(s);
    });
}

TEST(CaptureProgrammeKernel, TheMappingWritesExactlyThePlainProgramme) {
    for (const auto& s : shapes()) {
        const Block b(s);
        for (bool precise : {false, true}) {
            const auto expected = plainProgramme(s, b, precise);
            // One spare sample past the block shows nothing beyond it is written.
            std::vector<float> dst(expected.size() + 1, kUntouched);
            // Capacity includes the spare sample, and the raw slotOut is passed, so the mapping
            // does its own filtering of empty, duplicate and too-wide slots.
            ASSERT_TRUE(CaptureChannelMapping::interleaveAndMix(
                b.planar.data(), s.sources, s.frames, b.route.data(), s.render, dst.data(), std::int64_t(dst.size()),
                s.slotOut.data(), b.coefficients.data(), std::int64_t(s.slotOut.size()), s.stride, precise))
                << s.name;
            EXPECT_TRUE(sameSamples(expected, dst.data())) << s.name << ", precise " << precise;
            EXPECT_EQ(dst.back(), kUntouched) << s.name;
        }
        // Without slots the plain programme is routing alone, which interleave must match.
        Shape routeOnly = s;
        routeOnly.slotOut.clear();
        std::vector<float> dst(std::size_t(s.frames * s.render) + 1, kUntouched);
        ASSERT_TRUE(CaptureChannelMapping::interleave(b.planar.data(), s.sources, s.frames, b.route.data(), s.render,
                                                      dst.data(), std::int64_t(dst.size())));
        EXPECT_TRUE(sameSamples(plainProgramme(routeOnly, b, false), dst.data())) << s.name << ", route only";
        EXPECT_EQ(dst.back(), kUntouched) << s.name;
    }
}

}  // namespace
