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

}  // namespace
}  // namespace zevro
