/*
 * Checks allFinite on a 67-sample block. The block cycles through finite extremes: both zeros, the
 * smallest denormal and plus and minus max. Each NaN and infinity is placed in turn at the first,
 * a middle and the last index, and each must be caught. A count of 0 passes. A count that stops
 * before the bad sample also passes.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "ZevroCore/DSP/SampleChecks.h"

namespace zevro {
namespace {

TEST(SampleChecks, AllFiniteFindsOneNonFiniteSampleAnywhere) {
    using limits = std::numeric_limits<float>;
    const float finite[] = {0.0f, -0.0f, limits::denorm_min(), limits::max(), -limits::max(), 1.0f};
    const float nonFinite[] = {limits::quiet_NaN(), -limits::quiet_NaN(), limits::infinity(), -limits::infinity()};
    std::vector<float> block(67);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = finite[i % std::size(finite)];
    EXPECT_TRUE(allFinite(block.data(), static_cast<std::int64_t>(block.size())));
    EXPECT_TRUE(allFinite(block.data(), 0));
    for (const float bad : nonFinite) {
        for (const std::size_t at : {std::size_t{0}, std::size_t{31}, block.size() - 1}) {
            std::vector<float> copy = block;
            copy[at] = bad;
            EXPECT_FALSE(allFinite(copy.data(), static_cast<std::int64_t>(copy.size()))) << bad << " at " << at;
            // Only the samples asked about count.
            if (at == block.size() - 1) {
                // The count equals the bad index, so the scan ends before the bad sample.
                EXPECT_TRUE(allFinite(copy.data(), static_cast<std::int64_t>(at)));
            }
        }
    }
}

}  // namespace
}  // namespace zevro
