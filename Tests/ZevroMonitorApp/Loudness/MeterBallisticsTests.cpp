/*
 * Tests MeterBallistics, which turns per-channel raw levels into three arrays: target, the loudest
 * raw level of the current window, display, which rises toward the target over a ramp and falls no
 * faster than the release rate, and hold, a peak hold that drops to the display after the hold
 * time. process takes raw levels, the step's elapsed time and the current time; a zero step shows
 * the raw level at once. In these tests the last two constructor arguments act as a release of 25
 * dB per second and a 1.5 s hold.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Support/RealtimeAssertions.h"
#include "ZevroMonitorApp/Loudness/MeterBallistics.h"

using namespace zevro;

namespace {

TEST(MeterBallistics, FirstStepWithoutTimeShowsThePeakAtOnce) {
    auto meter = MeterBallistics::standard();
    const std::vector<float> raw{0.9f};
    // With no elapsed time the first step sets target, display and hold straight to the raw level.
    meter.process(raw, 0, 10.0);
    EXPECT_EQ(meter.display()[0], 0.9f);
    EXPECT_EQ(meter.target()[0], 0.9f);
    EXPECT_EQ(meter.hold()[0], 0.9f);
    // The standard meter has more channels than the one raw value given; the rest stay at 0.
    EXPECT_EQ(meter.display()[1], 0.0f);
    meter.reset();
    EXPECT_EQ(meter.hold()[0], 0.0f);
    // A negative channel count is rejected in the constructor.
    EXPECT_THROW(MeterBallistics(-1, 0.1, 0.12, 25, 1.5), std::invalid_argument);
}

TEST(MeterBallistics, RisesOverTheRampAndFallsAtTheReleaseRate) {
    auto meter = MeterBallistics::standard();
    const std::vector<float> loud(64, 1.0f);
    // Each 0.05 s step closes about 41.67 % of the gap to 1.0: the remaining gaps 0.5833, 0.3403
    // and 0.1985 are 0.5833 raised to 1, 2 and 3.
    const double expectedRise[] = {0.4167, 0.6597, 0.8015};
    double now = 0;
    for (double expected : expectedRise) {
        now += 0.05;
        meter.process(loud, 0.05, now);
        EXPECT_NEAR(meter.display()[0], expected, 5e-5);
    }

    meter.reset();
    // A zero step after reset snaps the display to the loud level.
    meter.process(loud, 0, now);  // display 1.0
    const std::vector<float> silence;
    std::vector<float> displays;
    for (int step = 0; step < 30; ++step) {
        now += 0.05;
        meter.process(silence, 0.05, now);
        displays.push_back(meter.display()[0]);
    }
    // The loud window holds the target for a step or two; from the first silent window on the release limits the fall.
    std::size_t first = 0;
    while (first < displays.size() && displays[first] == 1.0f) ++first;
    ASSERT_LE(first, 2u);
    // 25 dB/s over 0.05 s is 1.25 dB per step, a factor of 10^(-1.25/20) ≈ 0.8660.
    EXPECT_NEAR(displays[first], 0.8660, 5e-5);
    for (std::size_t i = first + 1; i < first + 20; ++i) EXPECT_NEAR(displays[i] / displays[i - 1], 0.8660, 5e-5);
    // Twenty steps of 0.8660 give 10^(-25/20) ≈ 0.0562.
    EXPECT_NEAR(displays[first + 19], 0.0562, 5e-5);  // 20 steps, one second: 25 dB down
}

TEST(MeterBallistics, SnapsToSilenceOnlyOverASilentTarget) {
    struct Case {
        float raw;
        bool snapped;
    };
    // From 0.000105, one release step gives about 0.0000909: over a target of exactly 0 the
    // display snaps to 0, while over 0.00005 it stays positive.
    for (const Case c : {Case{0.0f, true}, Case{0.00005f, false}}) {
        MeterBallistics meter(1, 0.1, 0.12, 25, 1.5);
        // The second call comes a second later, so it opens a new window rather than keeping
        // 0.000105 as the target.
        meter.process(std::vector<float>{0.000105f}, 0, 0);
        meter.process(std::vector<float>{c.raw}, 0.05, 1.0);
        EXPECT_EQ(meter.display()[0] == 0.0f, c.snapped) << c.raw;
        EXPECT_GT(meter.display()[0] + (c.snapped ? 1.0f : 0.0f), 0.0f);
    }
}

TEST(MeterBallistics, InvalidRawLevelsCountAsSilence) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    MeterBallistics meter(4, 0.1, 0.12, 25, 1.5);
    // Five values into four channels: -1, NaN and inf give 0, and the fifth value is ignored.
    meter.process(std::vector<float>{-1.0f, nan, inf, 0.5f, 1.0f}, 0, 0);
    EXPECT_EQ(meter.target(), (std::vector<float>{0, 0, 0, 0.5f}));
}

TEST(MeterBallistics, HoldDropsToTheDisplayAfterTheHoldTimeAndAgainLater) {
    // Quarter-second steps are exact in binary, so the 1.5 s boundary is hit exactly.
    MeterBallistics meter(1, 0.1, 0.12, 25, 1.5);
    meter.process(std::vector<float>{1.0f}, 0, 0);
    const std::vector<float> silence{0.0f};
    std::vector<float> holds;
    std::vector<float> displays;
    for (int step = 1; step <= 12; ++step) {
        meter.process(silence, 0.25, step * 0.25);
        holds.push_back(meter.hold()[0]);
        displays.push_back(meter.display()[0]);
    }
    // Steps at 0.25 to 1.25 s are within the 1.5 s hold, so the hold stays at 1.0.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(holds[i], 1.0f) << i;
    EXPECT_EQ(holds[5], displays[5]);  // 1.5 s
    EXPECT_LT(holds[5], 1.0f);
    // After dropping at 1.5 s the hold stays put for another 1.5 s and drops to the display again
    // at 3.0 s.
    for (int i = 6; i < 11; ++i) EXPECT_EQ(holds[i], holds[5]) << i;
    EXPECT_EQ(holds[11], displays[11]);  // 3.0 s
    EXPECT_LT(holds[11], holds[5]);
}

TEST(MeterBallistics, AClockSteppingBackOpensANewWindow) {
    MeterBallistics meter(1, 0.1, 0, 25, 1.5);
    meter.process(std::vector<float>{0.8f}, 0, 5.0);
    meter.process(std::vector<float>{0.2f}, 0.01, 5.01);
    // 5.01 is still in the window started at 5.0, so the louder 0.8 remains the target.
    EXPECT_EQ(meter.target()[0], 0.8f);  // same window: the louder read stays
    // Time going back to 4.0 starts a new window, so the target becomes 0.2.
    meter.process(std::vector<float>{0.2f}, 0.01, 4.0);
    EXPECT_EQ(meter.target()[0], 0.2f);
}

TEST(MeterBallistics, AStepAllocatesNothing) {
    auto meter = MeterBallistics::standard();
    const std::vector<float> raw(64, 0.5f);
    // Ninety-nine steps over 64 channels must make no heap operation.
    EXPECT_EQ(testing_support::heapOperationsInRealtime([&] {
                  for (int step = 1; step < 100; ++step) meter.process(raw, 0.05, step * 0.05);
              }),
              0u);
}

}  // namespace
