/*
 * Tests a horizontal integrated-loudness bar: where a loudness value falls along its width, how
 * its scale labels are placed, and how the fill, the target marker and redraw requests behave. The
 * position tests are pure arithmetic, while the drawing tests render through WidgetHarness in a
 * flat theme and sample pixels. Silent or non-finite values must render the same as an empty bar,
 * and only a changed value may ask for a redraw.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "WidgetHarness.h"
#include "ZevroMonitorApp/Look/InterfaceFont.h"
#include "ZevroMonitorApp/Look/LookRendering.h"
#include "ZevroMonitorApp/Look/PpmThresholds.h"
#include "ZevroMonitorApp/Look/Widgets/LufsBar.h"

using namespace zevro;
using namespace zevro::testing_support;
using platform::ui::Font;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Every label layout check here uses the 9-point monospaced interface font.
Font scaleFont() { return InterfaceFont::monospacedSystemFont(9); }

// The scale is in two linear parts: −63 to −27 LUFS fills 0 to 0.6 (9 LU per 0.15), and −27 to 0
// fills 0.6 to 1. For example, −23 gives 0.6 + 4/27 × 0.4 ≈ 0.6593, and −9 gives 0.8667. Values of
// −63 or below and non-finite values give 0, while values above 0 clamp to 1.
TEST(LufsBar, LoudnessToPositionAtTheTicks) {
    const struct {
        double lufs, fraction;
    } rows[] = {{-inf, 0},    {inf, 0},        {nan, 0},        {-70, 0},        {-63, 0},   {-54, 0.15},
                {-45, 0.30},  {-36, 0.45},     {-27, 0.60},     {-23, 0.6 + 4.0 / 27 * 0.4}, {-9, 0.8667},
                {-6, 0.9111}, {-3, 0.9556},    {0, 1},          {3, 1}};
    for (const auto& row : rows) EXPECT_NEAR(LufsBar::xPosition(row.lufs, 1000) / 1000, row.fraction, 1e-4) << row.lufs;
    // At 300 points −23 LUFS lands near 197.8.
    EXPECT_NEAR(LufsBar::xPosition(-23, 300), 300 * 0.6593, 0.02);
}

// At every width the first label is "-inf" and neighbours stay at least 4 points apart; from 120
// points up, the last label is "0", aligned to the right end, and each label stays within half a
// point of the bar.
TEST(LufsBar, LabelsNeverCrowdAndKeepTheEnds) {
    LufsBar bar(-19.2, -16);
    for (double width : {60.0, 120.0, 200.0, 244.0, 500.0}) {
        const auto labels = bar.labelFrames(width, scaleFont());
        ASSERT_FALSE(labels.empty()) << width;
        EXPECT_EQ(labels.front().text, "-inf") << width;
        for (std::size_t i = 1; i < labels.size(); ++i)
            EXPECT_GE(labels[i].frame.minX(), labels[i - 1].frame.maxX() + 4) << width << " " << labels[i].text;
        if (width >= 120) {
            EXPECT_EQ(labels.back().text, "0") << width;
            EXPECT_NEAR(labels.back().frame.maxX(), width, 1e-9) << "right-aligned to the bar end";
            for (const auto& l : labels) {
                EXPECT_GE(l.frame.minX(), -0.5) << width << " " << l.text;
                EXPECT_LE(l.frame.maxX(), width + 0.5) << width << " " << l.text;
            }
        }
    }
    EXPECT_TRUE(bar.labelFrames(0, scaleFont()).empty());
    // Hidden labels are dropped by text, including the first one, so "-54" becomes the first.
    bar.setHiddenTickLabels({"-6", "-inf"});
    const auto labels = bar.labelFrames(500, scaleFont());
    EXPECT_EQ(labels.front().text, "-54");
    for (const auto& l : labels) EXPECT_NE(l.text, "-6");
}

// The samples treat the bar as 200 points wide: at 0 LUFS it fills with green at its start and red
// at its end, and the −27 target at 0.6 puts the marker near x = 120.
TEST(LufsBar, FillMarkerAndTargetTick) {
    ThemeScope theme("fentolight");
    WidgetHarness h({260, 60});
    auto bar = h.add(LufsBar::create(-70, -27), {10, 10});
    EXPECT_EQ(bar->intrinsicContentSize().height, 38);
    const auto empty = h.render();
    const auto track = WidgetHarness::pixelAt(empty, *bar, {20, 8});
    // −∞, NaN, +∞ and −63 all sit at position 0 and must leave the bitmap unchanged.
    for (double silent : {-inf, nan, inf, -63.0}) {
        bar->setIntegrated(silent);
        EXPECT_EQ(largestDifference(empty, h.render()), 0) << silent;
    }
    bar->setIntegrated(0);
    const auto full = h.render();
    const auto start = WidgetHarness::pixelAt(full, *bar, {4, 8});
    EXPECT_TRUE(near(start, pixelOf(PpmThresholds::greenColor()), 12)) << describe(start);
    const auto end = WidgetHarness::pixelAt(full, *bar, {196, 8});
    EXPECT_TRUE(near(end, pixelOf(PpmThresholds::redColor()), 16)) << describe(end);
    EXPECT_FALSE(near(track, start, 12));
    // The marker sits at the target, in the warning colour.
    const auto marker = WidgetHarness::pixelAt(full, *bar, {std::round(0.6 * 200), 3});
    EXPECT_TRUE(near(marker, pixelOf(Theme::current().warn), 30)) << describe(marker);
}

// The setters compare with the current values, so repeating them leaves needsDisplay false after a
// render.
TEST(LufsBar, OnlyAChangedValueAsksForARedraw) {
    WidgetHarness h({260, 60});
    auto bar = h.add(LufsBar::create(-20, -23));
    h.render();
    bar->setIntegrated(-20);
    bar->setTarget(-23);
    EXPECT_FALSE(bar->needsDisplay());
    bar->setIntegrated(-19);
    EXPECT_TRUE(bar->needsDisplay());
}

}  // namespace
