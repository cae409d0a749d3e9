/*
 * Tests the stat tile, a caption plus a value label, and metricValue, which builds a value as a
 * number run and a muted unit run and shrinks it to fit a width. Layout tests set a frame, run
 * layoutSubtreeIfNeeded and read the label frames. The drawing test renders through a
 * WidgetHarness in every theme. Values are set with update, and the unit set with setMetricUnit is
 * appended to each one.
 */
#include <gtest/gtest.h>

#include <string>

#include "WidgetHarness.h"
#include "ZevroMonitorApp/Look/InterfaceFont.h"
#include "ZevroMonitorApp/Look/LookRendering.h"
#include "ZevroMonitorApp/Look/Widgets/StatTile.h"

using namespace zevro;
using namespace zevro::testing_support;
using platform::ui::Color;
using platform::ui::Rect;

namespace {

// Placeholder the tile shows for a missing value, as number and update use it below.
const std::string emDash = "\xE2\x80\x94";

TEST(MetricValue, ShrinksInHalfPointsToFitButNeverBelowTwelve) {
    ThemeScope theme("fentolight");
    // A width of 1000 leaves room for the full sizes: 22 pt for the number and 11 pt for the unit.
    const auto wide = metricValue("3.4", "LU", Color::black(), 1000);
    ASSERT_EQ(wide.runs().size(), 2u);
    EXPECT_EQ(wide.string(), "3.4 LU");
    EXPECT_EQ(wide.runs()[0].second.font.pointSize(), 22);
    EXPECT_EQ(wide.runs()[1].second.font.pointSize(), 11);
    EXPECT_EQ(wide.runs()[1].second.color, Theme::current().muted);
    const double full = wide.size().width;
    // One point narrower than the full width drops the number by a single half point, to 21.5.
    const auto fitted = metricValue("3.4", "LU", Color::black(), full - 1);
    EXPECT_EQ(fitted.runs()[0].second.font.pointSize(), 21.5);
    // A width of 0 can never fit, so both runs stop at their floors, 12 and 9.
    const auto at18 = metricValue("-14.2", "LUFS", Color::black(), 0);
    EXPECT_EQ(at18.runs()[0].second.font.pointSize(), 12) << "the floor";
    EXPECT_EQ(at18.runs()[1].second.font.pointSize(), 9) << "the unit's floor";
    // Widths from 10 upward in steps of 7 check that the text either fits or has reached the
    // 12-point floor, and that each size is a whole or half point.
    for (double width = 10; width < full; width += 7) {
        const auto text = metricValue("-23.6", "LUFS", Color::black(), width);
        const double size = text.runs()[0].second.font.pointSize();
        EXPECT_TRUE(text.size().width <= width || size == 12) << width;
        EXPECT_DOUBLE_EQ(std::fmod(size * 2, 1), 0) << "half-point steps";
    }
}

TEST(StatTile, NumbersBesideTheUnit) {
    // number keeps the text before the unit, or the whole text when there is no unit; empty or
    // blank text becomes emDash.
    EXPECT_EQ(StatTile::number("-14.2 LUFS"), "-14.2");
    EXPECT_EQ(StatTile::number("3.4"), "3.4");
    EXPECT_EQ(StatTile::number(""), emDash);
    EXPECT_EQ(StatTile::number("  "), emDash);
}

TEST(StatTile, RepeatedValuesDoNothingAndUnitsAreDrawnMuted) {
    ThemeScope theme("fentolight");
    auto tile = StatTile::create("RANGE", emDash, 16);
    tile->setFrame(Rect(0, 0, 200, 96));
    tile->setMetricUnit("LU");
    // Layout is run before each update so that needsLayout afterwards reflects only what update
    // asked for.
    tile->layoutSubtreeIfNeeded();
    tile->update("3.4");
    EXPECT_EQ(tile->valueLabel()->stringValue(), "3.4 LU");
    tile->layoutSubtreeIfNeeded();
    EXPECT_FALSE(tile->needsLayout());
    // Repeating the shown value changes nothing.
    tile->update("3.4");
    EXPECT_FALSE(tile->needsLayout()) << "a repeat asks for no layout";
    // An empty update shows emDash with the unit still appended.
    tile->update("");
    EXPECT_EQ(tile->valueLabel()->stringValue(), emDash + " LU");
}

TEST(StatTile, CompactUnitTilesUseOneRowOrStack) {
    ThemeScope theme("fentolight");
    auto tile = StatTile::create("TRUE PEAK", "-0.8", 16);
    tile->isCompact = true;
    tile->setMetricUnit("dBTP");
    // At 40 points tall the compact tile puts caption and value in one row. The caption starts at
    // x 8, and the value starts 6 after it and is right-aligned to 192, which is 8 in from the
    // right.
    tile->setFrame(Rect(0, 0, 200, 40));
    tile->layoutSubtreeIfNeeded();
    const Rect caption = tile->eyebrow()->frame(), value = tile->valueLabel()->frame();
    EXPECT_DOUBLE_EQ(caption.minX(), 8);
    EXPECT_DOUBLE_EQ(caption.minY(), 13);
    EXPECT_DOUBLE_EQ(value.minX(), caption.maxX() + 6);
    EXPECT_NEAR(value.maxX(), 192, 1e-9);
    EXPECT_EQ(tile->valueLabel()->alignment(), platform::ui::ParagraphStyle::Align::right);
    // At 60 points tall the caption and value stack across the full 184-point inner width: the
    // caption is 14 tall at y 10 and the value 28 tall at y 28.
    tile->setFrame(Rect(0, 0, 200, 60));
    tile->layoutSubtreeIfNeeded();
    EXPECT_EQ(tile->eyebrow()->frame(), Rect(8, 10, 184, 14));
    EXPECT_EQ(tile->valueLabel()->frame(), Rect(8, 28, 184, 28));
}

TEST(StatTile, PlainValuesShrinkAndACaptionBelowSitsTwoPointsUnder) {
    ThemeScope theme("fentolight");
    // The fourth argument puts the caption under the value, 2 points below its bottom. A value
    // without a unit is centred at the requested 20 pt.
    auto tile = StatTile::create("RANGE", "10.8", 20, true);
    tile->setFrame(Rect(0, 0, 200, 96));
    tile->layoutSubtreeIfNeeded();
    const Rect value = tile->valueLabel()->frame(), caption = tile->eyebrow()->frame();
    EXPECT_DOUBLE_EQ(caption.minY(), value.maxY() + 2);
    EXPECT_EQ(tile->valueLabel()->alignment(), platform::ui::ParagraphStyle::Align::center);
    EXPECT_EQ(tile->valueLabel()->font().pointSize(), 20);
    // A long value in a 60-point-wide tile shrinks to the 12-point floor.
    auto narrow = StatTile::create("RANGE", "-123456.78 LU", 20);
    narrow->setFrame(Rect(0, 0, 60, 96));
    narrow->layoutSubtreeIfNeeded();
    EXPECT_EQ(narrow->valueLabel()->font().pointSize(), 12);
}

TEST(StatTile, DrawsAScreenOrATileInEveryTheme) {
    for (const auto& id : allThemeIDs()) {
        ThemeScope theme(id);
        WidgetHarness h({240, 120});
        auto tile = h.add(StatTile::create("RANGE", "8.2", 16, false, Theme::current().soft));
        tile->setFrameSize({200, 96});
        tile->setMetricUnit("LU");
        tile->update("8.2");
        const auto first = h.render();
        // The point 4 in and 90 down lies inside the 200 x 96 tile, near its bottom edge.
        const auto inside = WidgetHarness::pixelAt(first, *tile, {4, 90});
        EXPECT_FALSE(near(inside, pixelOf(Color::white()), 3)) << id << ": the tile is filled";
        // The value colour change alone must move more than 10 pixels by more than 30 per channel.
        tile->setValueColor(Color::srgb(1.0, 0.2706, 0.2275));
        EXPECT_GT(pixelsDiffering(first, h.render(), 30), 10) << id << ": the value turns red";
    }
}

}  // namespace
