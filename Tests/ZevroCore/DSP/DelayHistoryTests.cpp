#include <gtest/gtest.h>

#include <vector>

#include "ZevroCore/DSP/DelayHistory.h"

namespace zevro {
namespace {

// A ring of 8 places full of old samples (9.0); after `forget` only what was
// written since may come back, at any delay.
TEST(DelayHistory, ForgottenPlacesReadAsSilenceAtEveryDelay) {
    constexpr int kPlaces = 8;
    for (int delay = 0; delay < kPlaces; ++delay) {
        SCOPED_TRACE(delay);
        std::vector<float> line(kPlaces, 9.0f);
        DelayHistory history;
        for (int i = 0; i < 5; ++i) (void)delayThrough(line.data(), history, kPlaces, 0, 9.0f);
        history.forget();
        for (int n = 0; n < 3 * kPlaces; ++n) {
            const float fed = static_cast<float>(n + 1);
            const float out = delayThrough(line.data(), history, kPlaces, delay, fed);
            const float expected = n >= delay ? static_cast<float>(n + 1 - delay) : 0.0f;
            ASSERT_EQ(out, expected) << "call " << n;
        }
    }
}

// Whole blocks through the ring must equal the same samples one at a time,
// for every delay (up to a full ring), block length and forgotten history,
// also when the delay drops to 0 and comes back (the ring must keep being
// written) and when the samples lie `Stride` apart (neighbours untouched).
template <std::size_t Stride>
void expectBlocksMatchSampleBySample() {
    constexpr int kPlaces = 37;
    constexpr float kNeighbour = -5.0f;
    const int lengths[] = {1, 5, 16, 36, 37};
    for (int delay = 0; delay < kPlaces; delay += 3) {
        for (int length : lengths) {
            SCOPED_TRACE(testing::Message() << "delay " << delay << ", blocks of " << length << ", stride " << Stride);
            std::vector<float> lineA(kPlaces, 7.0f);
            std::vector<float> lineB(kPlaces, 7.0f);
            DelayHistory a;
            DelayHistory b;
            float next = 1.0f;
            for (int block = 0; block < 9; ++block) {
                if (block == 4) {
                    a.forget();
                    b.forget();
                }
                const int delayNow = block % 3 == 1 ? 0 : delay;
                std::vector<float> expected(static_cast<std::size_t>(length));
                for (float& v : expected) v = delayThrough(lineA.data(), a, kPlaces, delayNow, next++);
                std::vector<float> strided(static_cast<std::size_t>(length) * Stride, kNeighbour);
                next -= static_cast<float>(length);
                for (int i = 0; i < length; ++i) strided[static_cast<std::size_t>(i) * Stride] = next++;
                delayBlock<Stride>(lineB.data(), b, kPlaces, delayNow, strided.data(), length);
                for (std::size_t i = 0; i < strided.size(); ++i) {
                    const float wanted = i % Stride == 0 ? expected[i / Stride] : kNeighbour;
                    ASSERT_EQ(strided[i], wanted) << "block " << block << ", place " << i;
                }
                ASSERT_EQ(b.write, a.write);
                ASSERT_EQ(b.filled, a.filled);
            }
        }
    }
}

TEST(DelayHistory, BlocksMatchSampleBySample) {
    expectBlocksMatchSampleBySample<1>();
    expectBlocksMatchSampleBySample<3>();
}

}  // namespace
}  // namespace zevro
