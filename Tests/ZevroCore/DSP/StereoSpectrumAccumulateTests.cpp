/*
 * Checks that accumulating a shared spectrum's products into two accumulator pairs in one call
 * gives bit-identical results to two separate complexMultiplyAccumulate calls, one per ear, at
 * every lane register width. The single call must also make no heap operations on the realtime
 * path. Ten slices of awkward noise supply the inputs, and the accumulators start from values
 * taken from the same table.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Platform/DSP/VectorOps.h"
#include "Support/AwkwardNoise.h"
#include "Support/LaneRegisterWidths.h"
#include "Support/RealtimeAssertions.h"
#include "ZevroCore/DSP/StereoSpectrumAccumulate.h"

namespace zevro {
namespace {

using testing_support::awkwardNoise;
using testing_support::forEachLaneRegisterWidth;
using testing_support::heapOperationsInRealtime;

// Spectra of awkward values (NaN, infinities, denormals, -0, overflowing
// products) at lengths around every lane group, against the plain loop run
// once per ear; the accumulators start from earlier sums.
TEST(StereoSpectrumAccumulate, MatchesThePlainLoopPerEarBitForBitAtEveryWidth) {
    forEachLaneRegisterWidth([] {
        // Lengths on both sides of 4, 8 and 16 exercise the vector body and every leftover tail,
        // and 0 checks an empty run.
        for (const std::size_t bins : {0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 33, 65, 257, 513}) {
            SCOPED_TRACE(testing::Message() << bins << " bins");
            const auto seed = static_cast<std::uint32_t>(bins * 17 + 3);
            const std::vector<float> table = awkwardNoise(static_cast<std::int64_t>(bins), 10, seed);
            // Slice k of the table is bins floats starting at k × bins: slices 0–1 are shared, 2–3
            // feed the first accumulator pair and 4–5 the second.
            const auto part = [&](int k) { return table.data() + static_cast<std::size_t>(k) * bins; };
            std::vector<float> expected(4 * bins);
            // Stride 7 through the table gives varied starting sums; with zero bins the loop never
            // runs, so the modulo by an empty table's size is never evaluated.
            for (std::size_t i = 0; i < 4 * bins; ++i) expected[i] = table[(i * 7) % table.size()];
            std::vector<float> actual = expected;
            float* e = expected.data();
            platform::vec::complexMultiplyAccumulate(part(0), part(1), part(2), part(3), e, e + bins, bins);
            platform::vec::complexMultiplyAccumulate(part(0), part(1), part(4), part(5), e + 2 * bins, e + 3 * bins,
                                                     bins);
            float* a = actual.data();
            EXPECT_EQ(heapOperationsInRealtime([&] {
                          accumulateStereoSpectra({part(0), part(1)}, {part(2), part(3)}, {part(4), part(5)}, a,
                                                  a + bins, a + 2 * bins, a + 3 * bins, bins);
                      }),
                      0u);
            // Byte comparison, so NaN payloads and signed zeros must match too.
            ASSERT_EQ(std::memcmp(expected.data(), actual.data(), expected.size() * sizeof(float)), 0);
        }
    });
}

}  // namespace
}  // namespace zevro
