/*
 * Checks the PPM meter's thresholds: which zone a decibel level falls in, where a level sits as a
 * fraction of the −60…0 dB scale, the zone of a fraction given two cut points, and the three zone
 * colours. Each table of cases runs through a single loop that streams the input value, so a
 * failure reports which case broke.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ZevroMonitorApp/Look/ColorHex.h"
#include "ZevroMonitorApp/Look/PpmThresholds.h"

using namespace zevro;
using Zone = PpmThresholds::ColorZone;

namespace {

// A level exactly on a boundary counts as the upper zone: −18 is yellow but −18.01 is green, and
// −6 is red but −6.01 is yellow; −infinity and +infinity land in the outer zones.
TEST(PpmThresholds, ZoneOfALevelPutsEachBoundaryInTheUpperZone) {
    const struct {
        double dB;
        Zone zone;
    } cases[] = {
        {-18, Zone::yellow}, {-18.01, Zone::green}, {-6, Zone::red},      {-6.01, Zone::yellow},
        {0, Zone::red},      {3, Zone::red},        {-60, Zone::green},   {-75, Zone::green},
        {-INFINITY, Zone::green}, {INFINITY, Zone::red},
    };
    for (const auto& c : cases) EXPECT_EQ(PpmThresholds::zone(c.dB), c.zone) << c.dB;
}

// The cases fit (dB + 60) / 60 clamped to 0…1: −30 gives 0.5, −18 gives 0.7 and −6 gives 0.9.
// Values past either end clamp, and NaN maps to 0 rather than propagating.
TEST(PpmThresholds, FractionOfTheMinus60To0Scale) {
    const struct {
        double dB;
        double fraction;
    } cases[] = {
        {-30, 0.5}, {-60, 0}, {-80, 0}, {-INFINITY, 0}, {0, 1}, {2, 1}, {-18, 0.7}, {-6, 0.9}, {NAN, 0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(PpmThresholds::fraction(c.dB), c.fraction) << c.dB;
}

// With cut points 0.7 and 0.9, each cut point itself belongs to the upper zone. The last check
// shows that when both cuts are equal at 0.5, a fraction on them is red, not yellow.
TEST(PpmThresholds, ZoneOfAFraction) {
    const struct {
        double fraction;
        Zone zone;
    } cases[] = {{0.9, Zone::red}, {0.89, Zone::yellow}, {0.7, Zone::yellow}, {0.69, Zone::green}, {1, Zone::red}};
    for (const auto& c : cases) EXPECT_EQ(PpmThresholds::zone(c.fraction, 0.7, 0.9), c.zone) << c.fraction;
    EXPECT_EQ(PpmThresholds::zone(0.5, 0.4, 0.5), Zone::red);
}

TEST(PpmThresholds, ZoneColours) {
    EXPECT_EQ(hexValue(PpmThresholds::greenColor()), 0x1F8A4Cu);
    EXPECT_EQ(hexValue(PpmThresholds::yellowColor()), 0xF2C94Cu);
    EXPECT_EQ(hexValue(PpmThresholds::redColor()), 0xE74C3Cu);
    EXPECT_EQ(PpmThresholds::redColor().alpha(), 1.0);
    // Two calls return the same address, so the colour is one shared object handed out by
    // reference rather than built on each call.
    EXPECT_EQ(&PpmThresholds::greenColor(), &PpmThresholds::greenColor());
}

}  // namespace
