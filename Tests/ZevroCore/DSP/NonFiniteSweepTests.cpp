/*
 * Checks zeroNonFiniteSamples at each lane register width the helper selects. Its output must
 * match the plain reference loop byte for byte, with no heap calls, and it must write nothing
 * outside its range. Per value, finite samples, denormals and signed zeros included, must keep
 * their exact bits, while every NaN and infinity must become +0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "Support/AwkwardNoise.h"
#include "Support/LaneRegisterWidths.h"
#include "Support/PlainOutputKernels.h"
#include "Support/RealtimeAssertions.h"
#include "ZevroCore/DSP/NonFiniteSweep.h"

namespace zevro {
namespace {

using testing_support::awkwardNoise;
using testing_support::forEachLaneRegisterWidth;
using testing_support::heapOperationsInRealtime;
using testing_support::plainNonFiniteSweep;

// Lengths around every lane group and unroll step, starting off the alignment
// of a register too.
TEST(NonFiniteSweep, MatchesThePlainLoopBitForBitAtEveryWidth) {
    // The body runs once per register width, so the wide paths and the narrow fallbacks are each
    // compared.
    forEachLaneRegisterWidth([] {
        for (const std::int64_t count : {0, 1, 3, 4, 7, 8, 15, 16, 17, 31, 33, 63, 64, 65, 127, 1000, 4099}) {
            for (const std::int64_t offset : {0, 1}) {
                SCOPED_TRACE(testing::Message() << count << " samples from offset " << offset);
                // The buffer has one extra sample past offset + count, and memcmp covers the whole
                // vector, so any write before or after the swept range fails the test. The seed is
                // the count, so each length gets its own noise.
                std::vector<float> expected = awkwardNoise(count + offset + 1, 1, static_cast<std::uint32_t>(count));
                std::vector<float> actual = expected;
                plainNonFiniteSweep(expected.data() + offset, count);
                EXPECT_EQ(heapOperationsInRealtime([&] { zeroNonFiniteSamples(actual.data() + offset, count); }), 0u);
                ASSERT_EQ(std::memcmp(expected.data(), actual.data(), expected.size() * sizeof(float)), 0);
            }
        }
    });
}

TEST(NonFiniteSweep, KeepsDenormalsAndNegativeZeroAndClearsEveryNonFinite) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float tiny = std::numeric_limits<float>::denorm_min();
    const std::vector<float> table = {nan, -nan, inf, -inf, tiny, -tiny, -0.0f, 0.0f,
                                      std::numeric_limits<float>::max(), -1.0f, std::numeric_limits<float>::signaling_NaN()};
    forEachLaneRegisterWidth([&] {
        // Repeated so each value lands in a full lane group and in the tail.
        std::vector<float> samples;
        // Eleven values repeated seven times gives 77 samples.
        for (int r = 0; r < 7; ++r) samples.insert(samples.end(), table.begin(), table.end());
        zeroNonFiniteSamples(samples.data(), static_cast<std::int64_t>(samples.size()));
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const float in = table[i % table.size()];
            const float out = samples[i];
            if (std::isfinite(in)) {
                // memcmp rather than == so that a denormal flushed to zero, or -0.0f turned into
                // +0.0f, is caught.
                EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0) << "sample " << i << " kept";
            } else {
                EXPECT_EQ(out, 0.0f) << "sample " << i;
                // Negative infinity and negative NaN must also become +0, not -0.
                EXPECT_FALSE(std::signbit(out)) << "a non-finite sample becomes +0";
            }
        }
    });
}

}  // namespace
}  // namespace zevro
