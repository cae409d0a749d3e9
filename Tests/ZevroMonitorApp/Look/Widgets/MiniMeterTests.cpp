/*
 * Tests a small level meter whose fill is the level clamped to 0…1. Its track is a thin strip
 * inside the frame, and the filled part takes green, warning and red colours along its length. Odd
 * levels must draw as silence in every theme. When the level changes, the meter asks to repaint
 * only the strip between the old and new fill ends, and the tests check that this partial repaint
 * matches a full render.
 */
#include <gtest/gtest.h>

#include <limits>

#include "WidgetHarness.h"
#include "ZevroMonitorApp/Look/LookRendering.h"
#include "ZevroMonitorApp/Look/Widgets/MiniMeter.h"

using namespace zevro;
using namespace zevro::testing_support;
using platform::ui::Color;
using platform::ui::Rect;
using MeterOrientation = MiniMeter::Orientation;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Levels are clamped to [0, 1], and NaN and both infinities count as 0, so even +∞ draws an empty
// meter.
TEST(MiniMeter, FillFractionOfALevel) {
    const struct {
        double level, fill;
    } rows[] = {{0, 0}, {-0.5, 0}, {0.5, 0.5}, {0.7, 0.7}, {1, 1}, {1.2, 1}, {nan, 0}, {inf, 0}, {-inf, 0}};
    for (const auto& row : rows) EXPECT_DOUBLE_EQ(MiniMeter::fillFraction(row.level), row.fill) << row.level;
}

// A 10-point-high frame centres a 3-point track at y = 3.5, and a frame thinner than 3 points uses
// its whole height.
TEST(MiniMeter, TrackIsAtMostThreePointsThick) {
    auto m = MiniMeter::create();
    m->setFrame(Rect(0, 0, 90, 10));
    EXPECT_EQ(m->trackRect(), Rect(0, 3.5, 90, 3));
    m->setFrame(Rect(0, 0, 90, 2));
    EXPECT_EQ(m->trackRect(), Rect(0, 0, 90, 2));
    m->setOrientation(MeterOrientation::vertical);
    m->setFrame(Rect(0, 0, 6, 100));
    EXPECT_EQ(m->trackRect(), Rect(0, 0, 6, 100));
}

// A flat theme: the zones show the palette's colours as they are.
struct ZoneRow {
    double level;
    double at;  // fraction along the bar
    // The zone the sampled pixel should show: the bare track, or one of the three fill colours.
    enum { track, green, warn, red } expected;
};

// The rows place the warning colour's start between 0.55 and 0.65 of the length and red's start
// between 0.75 and 0.85, with levels above 1 filling the whole bar; red comes from MiniMeter
// itself rather than the palette.
TEST(MiniMeter, LevelToLengthAndColourZones) {
    ThemeScope theme("fentolight");
    const ThemePalette p = Theme::current();
    const ZoneRow rows[] = {
        {0.5, 0.25, ZoneRow::green}, {0.5, 0.55, ZoneRow::track}, {0.7, 0.55, ZoneRow::green},
        {0.7, 0.65, ZoneRow::warn},  {0.7, 0.75, ZoneRow::track}, {1.2, 0.85, ZoneRow::red},
        {1.2, 0.75, ZoneRow::warn},  {0, 0.1, ZoneRow::track},    {-1, 0.1, ZoneRow::track},
        {nan, 0.1, ZoneRow::track},  {inf, 0.1, ZoneRow::track},  {0.95, 0.9, ZoneRow::red},
    };
    const auto colour = [&](const ZoneRow& row) {
        switch (row.expected) {
            case ZoneRow::green: return p.green;
            case ZoneRow::warn: return p.warn;
            case ZoneRow::red: return MiniMeter::red();
            case ZoneRow::track: break;
        }
        return p.meterTrack;
    };
    for (MeterOrientation o : {MeterOrientation::horizontal, MeterOrientation::vertical}) {
        const bool vertical = o == MeterOrientation::vertical;
        WidgetHarness h({140, 140});
        auto m = h.add(MiniMeter::create(0, o));
        m->setFrameSize(vertical ? platform::ui::Size{8, 100} : platform::ui::Size{100, 10});
        for (const auto& row : rows) {
            m->setLevel(row.level);
            const auto bitmap = h.render();
            // The meter is not flipped: a vertical meter rises from its bottom edge at y = 0.
            const platform::ui::Point at = vertical ? platform::ui::Point{4, row.at * 100} : platform::ui::Point{row.at * 100, 5};
            const auto pixel = WidgetHarness::pixelAt(bitmap, *m, at);
            // The expected colour is composited over white before the comparison, which allows 3
            // levels of difference.
            const auto expected = pixelOf(over(colour(row), Color::white()));
            EXPECT_TRUE(near(pixel, expected, 3)) << (vertical ? "vertical " : "horizontal ") << row.level << " at "
                                                  << row.at << ": " << describe(pixel) << " not " << describe(expected);
        }
    }
}

// Each theme must draw NaN, both infinities and a negative level exactly like the silent start,
// while 0.95 changes over 80 pixels.
TEST(MiniMeter, EveryThemeDrawsSilenceAlikeForOddLevels) {
    for (const auto& id : allThemeIDs()) {
        ThemeScope theme(id);
        WidgetHarness h({120, 40});
        auto m = h.add(MiniMeter::create());
        m->setFrameSize({90, 10});
        const auto silent = h.render();
        for (double odd : {nan, inf, -inf, -3.0}) {
            m->setLevel(odd);
            EXPECT_EQ(largestDifference(silent, h.render()), 0) << id << " " << odd;
        }
        m->setLevel(0.95);
        EXPECT_GT(pixelsDiffering(silent, h.render(), 16), 80) << id;
    }
}

TEST(MiniMeter, AChangedLevelRepaintsOnlyTheStripThatChanged) {
    ThemeScope theme("satin");
    WidgetHarness h({200, 60});
    auto m = h.add(MiniMeter::create(0.5), {20, 20});
    auto other = h.add(MiniMeter::create(0.3), {20, 40});
    m->setFrameSize({100, 10});
    other->setFrameSize({100, 10});
    // The full render clears all dirty rects, so each later entry comes from a setLevel call.
    h.render();
    ASSERT_TRUE(h.window->dirtyRects().empty());

    m->setLevel(0.5);
    m->setLevel(1.2);
    ASSERT_EQ(h.window->dirtyRects().size(), 1u) << "an unchanged level asks for nothing";
    // 1.5 and 1.2 both clamp to a full fill, so no second strip is added.
    m->setLevel(1.5);
    EXPECT_EQ(h.window->dirtyRects().size(), 1u) << "a level past the top changes no pixel";
    // From half to full: the strip from the old fill end (less its rounded end) to the bar's end.
    const Rect strip = m->changedRect(0.5, 1);
    EXPECT_DOUBLE_EQ(strip.minX(), 50 - 1.5 - 1);
    EXPECT_DOUBLE_EQ(strip.maxX(), 100);
    // Dirty rects are held in window coordinates, hence the conversion.
    EXPECT_EQ(h.window->dirtyRects()[0], m->convertTo(strip, nullptr));

    other->setLevel(0.1);
    h.window->displayIfNeeded();
    const auto partial = h.window->backing().copy();
    EXPECT_TRUE(h.window->dirtyRects().empty());
    EXPECT_EQ(largestDifference(partial, h.render()), 0) << "the partial repaint equals a full one";

    // Lower again: the strip shrinks back, and nothing outside it is touched.
    m->setLevel(0.25);
    h.window->displayIfNeeded();
    EXPECT_EQ(largestDifference(h.window->backing().copy(), h.render()), 0);
    // With a whole-view redraw pending, a level change adds no strip of its own.
    m->setNeedsDisplay(true);
    m->setLevel(0.6);
    EXPECT_TRUE(h.window->dirtyRects().empty()) << "a whole redraw is already due";
}

}  // namespace
