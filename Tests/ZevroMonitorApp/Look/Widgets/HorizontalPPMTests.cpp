/*
 * Tests a horizontal PPM meter: how decibels become bar fractions and colour zones, how the frame
 * splits into rows and columns for a channel count, and how the scale labels are laid out. It also
 * covers when setters ask for a redraw or drop the cached static layer, and samples rendered
 * pixels for bars, hold markers and peak lamps. Non-finite levels, holds and hold readouts must
 * all render exactly like silence. WidgetHarness renders the meter into bitmaps, and ThemeScope
 * selects the theme for each check.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "WidgetHarness.h"
#include "ZevroMonitorApp/Look/InterfaceFont.h"
#include "ZevroMonitorApp/Look/LookRendering.h"
#include "ZevroMonitorApp/Look/MetalStyle.h"
#include "ZevroMonitorApp/Look/PpmThresholds.h"
#include "ZevroMonitorApp/Look/Widgets/HorizontalPPM.h"

using namespace zevro;
using namespace zevro::testing_support;
using platform::ui::Rect;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// names(3) gives C1, C2, C3: one label per channel.
std::vector<std::string> names(std::size_t n) {
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < n; ++i) labels.push_back("C" + std::to_string(i + 1));
    return labels;
}

// The table pins a linear 60 dB scale, fraction = (dB + 60) / 60 clamped to [0, 1]: −54 gives 6/60
// = 0.1, −18 gives 0.7, −1 gives 59/60, and −60 or below, NaN and −∞ all give 0.
TEST(HorizontalPPM, DecibelsToBarFraction) {
    const struct {
        double dB, fraction;
    } rows[] = {{-inf, 0}, {nan, 0}, {-70, 0}, {-60, 0}, {-54, 0.1}, {-18, 0.7}, {-6, 0.9}, {-1, 59.0 / 60}, {0, 1}, {6, 1}};
    for (const auto& row : rows) EXPECT_NEAR(HorizontalPPM::fraction(row.dB), row.fraction, 1e-12) << row.dB;
    // The colour zones begin at their thresholds.
    using Z = PpmThresholds::ColorZone;
    const struct {
        double fraction;
        Z zone;
    } zones[] = {{0, Z::green}, {0.699, Z::green}, {0.7, Z::yellow}, {0.899, Z::yellow}, {0.9, Z::red}, {1, Z::red}};
    // With the yellow and red fractions passed in, green lasts below 0.7, yellow from 0.7 to below
    // 0.9, and red from 0.9 up.
    for (const auto& z : zones)
        EXPECT_EQ(PpmThresholds::zone(z.fraction, PpmThresholds::yellowFraction, PpmThresholds::redFraction), z.zone)
            << z.fraction;
    // The default peak threshold is the fraction of −1 dB.
    EXPECT_DOUBLE_EQ(HorizontalPPM::peakThreshold(), 59.0 / 60);
}

// Rows share 186 of the 200 points, 14 being left for the scale: 8 and 14 channels divide it
// evenly, while 24 channels give 15.5 = 186 / 12, two columns of twelve rows; no labels give 0.
TEST(HorizontalPPM, RowHeightsAndColumns) {
    HorizontalPPM ppm({}, names(8));
    ppm.setFrame(Rect(0, 0, 560, 200));
    EXPECT_DOUBLE_EQ(ppm.currentRowH(), 186.0 / 8);
    ppm.setLabels(names(14));
    EXPECT_NEAR(ppm.currentRowH(), 186.0 / 14, 1e-12);
    ppm.setLabels(names(24));
    EXPECT_DOUBLE_EQ(ppm.currentRowH(), 15.5);
    ppm.setLabels({});
    EXPECT_DOUBLE_EQ(ppm.currentRowH(), 0);
}

// Labels start at x = 40 with "-inf", end with "-1", stay inside the bar's width and leave at
// least 5 points between neighbours at every width tried.
TEST(HorizontalPPM, ScaleLabelsFitTheBarFiveApart) {
    HorizontalPPM ppm({}, names(2));
    const auto font = InterfaceFont::monospacedSystemFont(9);
    for (double width : {160.0, 190.0, 240.0, 460.0, 560.0}) {
        const auto labels = ppm.scaleLabelFrames(40, width, font);
        ASSERT_GE(labels.size(), 4u) << width;
        EXPECT_EQ(labels.front().first, "-inf");
        EXPECT_DOUBLE_EQ(labels.front().second.minX(), 40);
        EXPECT_EQ(labels.back().first, "-1");
        for (std::size_t i = 0; i < labels.size(); ++i) {
            EXPECT_GE(labels[i].second.minX(), 40);
            EXPECT_LE(labels[i].second.maxX(), 40 + width + 1e-9);
            if (i) {
                EXPECT_GE(labels[i].second.minX(), labels[i - 1].second.maxX() + 5) << width;
            }
        }
    }
    // A width one point narrower than "-inf" itself still yields only frames that fit, and a zero
    // width yields no labels.
    const double narrow = platform::ui::measure("-inf", font).width - 1;
    for (const auto& [text, frame] : ppm.scaleLabelFrames(40, narrow, font)) EXPECT_LE(frame.width(), narrow) << text;
    EXPECT_TRUE(ppm.scaleLabelFrames(40, 0, font).empty());
}

// The first render builds the static cache, whose key is kept for comparison later.
TEST(HorizontalPPM, UnchangedListsAskForNothingAndTheReadoutColumnRebuildsTheStaticLayer) {
    ThemeScope theme("fentolight");
    WidgetHarness h({600, 240});
    auto ppm = h.add(HorizontalPPM::create({0.5, 0.4}, {"L", "R"}));
    ppm->setFrameSize({560, 130});
    h.render();
    ASSERT_TRUE(ppm->hasStaticCache());
    const std::string key = ppm->staticCacheKey();
    // Each setter compares against the current list, so passing equal lists leaves needsDisplay
    // false and the cache in place.
    ppm->setLevels({0.5, 0.4});
    ppm->setHolds({});
    ppm->setLabels({"L", "R"});
    ppm->setHoldsDB({});
    EXPECT_FALSE(ppm->needsDisplay());
    EXPECT_TRUE(ppm->hasStaticCache());
    // NaN levels differ from 0.5 and 0.4, so they ask for a redraw, but a second identical NaN
    // list does not.
    ppm->setLevels({nan, nan});
    EXPECT_TRUE(ppm->needsDisplay());
    h.render();
    ppm->setLevels({nan, nan});
    EXPECT_FALSE(ppm->needsDisplay()) << "not-a-number equals itself here";
    // A non-empty dB hold list drops the static layer, and the layer rebuilt by the next render
    // has a new key.
    ppm->setHoldsDB({-3, -4});
    EXPECT_FALSE(ppm->hasStaticCache());
    h.render();
    EXPECT_NE(ppm->staticCacheKey(), key);
    ppm->setHoldsDB({-3, -4});
    EXPECT_FALSE(ppm->needsDisplay());
    ppm->setFrameSize({500, 130});
    EXPECT_FALSE(ppm->hasStaticCache()) << "a new size drops the cached layer";
}

// Where the flat meter draws channel `i`'s bar: one column, 2 rows in 130 points.
struct FlatGeometry {
    double rowH, barW, barY0;
};

// The override is static and shared between tests, so it is cleared first and again at the end so
// that the default 59/60 threshold applies.
TEST(HorizontalPPM, FlatBarsShowTheirZonesHoldsAndLamps) {
    ThemeScope theme("fentolight");
    HorizontalPPM::peakThresholdOverride.reset();
    WidgetHarness h({600, 200});
    auto ppm = h.add(HorizontalPPM::create({0.95, 0}, {"L", "R"}), {0, 0});
    ppm->setFrameSize({560, 130});
    // 14 points of scale on top leave 116 for two rows of 58; the bar starts at x = 40 and is 560
    // − 40 − 6 − 10 − 2 = 502 wide; y0 = 43 is the middle of the first row.
    const double rowH = (130 - 14) / 2.0, barW = 560 - 40 - 6 - 10 - 2;
    const double y0 = 14 + rowH / 2;
    const auto bitmap = h.render();
    const auto at = [&](double fraction, double y) { return WidgetHarness::pixelAt(bitmap, *ppm, {40 + barW * fraction, y}); };
    // Channel L at 0.95 is green near its start, red at 0.93 past the 0.9 boundary, and shows the
    // bare track at 0.98 beyond its fill.
    EXPECT_TRUE(near(at(0.02, y0), pixelOf(PpmThresholds::greenColor()), 12)) << describe(at(0.02, y0));
    EXPECT_TRUE(near(at(0.93, y0), pixelOf(PpmThresholds::redColor()), 40)) << describe(at(0.93, y0));
    EXPECT_TRUE(near(at(0.98, y0), pixelOf(over(Theme::current().meterTrack, platform::ui::Color::white())), 6))
        << describe(at(0.98, y0));
    // Lamps: lit at 0.95? No: below 59/60. The held channel lights it.
    const auto lamp = [&](const platform::ui::Bitmap& b, double y) {
        // The lamp sits 6 points right of the bar's end; the sample is taken 5 points into it.
        return WidgetHarness::pixelAt(b, *ppm, {40 + barW + 6 + 5, y});
    };
    EXPECT_TRUE(near(lamp(bitmap, y0), pixelOf(over(Theme::current().line, platform::ui::Color::white())), 6));
    // A hold of 0.99 is above 59/60 ≈ 0.9833 and lights L's lamp coral, while R's hold of 0.98
    // leaves its lamp unlit.
    ppm->setHolds({0.99, 0.98});
    const auto held = h.render();
    EXPECT_TRUE(near(lamp(held, y0), pixelOf(Theme::current().coral), 6)) << describe(lamp(held, y0));
    EXPECT_TRUE(near(lamp(held, y0 + rowH), pixelOf(over(Theme::current().line, platform::ui::Color::white())), 6)) << "0.98 stays below 59/60";
    // R's hold marker is sampled half a point left of its 0.98 position and is expected in the
    // yellow colour.
    const auto marker = WidgetHarness::pixelAt(held, *ppm, {40 + barW * 0.98 - 0.5, y0 + rowH});
    EXPECT_TRUE(near(marker, pixelOf(PpmThresholds::yellowColor()), 20)) << describe(marker);
    // Lowering the limit to 0.95 puts R's 0.98 hold over it, so its lamp lights once the view is
    // redrawn.
    HorizontalPPM::peakThresholdOverride = 0.95;
    ppm->setNeedsDisplay(true);  // the next metering tick redraws it
    const auto lowered = h.render();
    EXPECT_TRUE(near(lamp(lowered, y0 + rowH), pixelOf(Theme::current().coral), 6)) << "a lower true-peak limit";
    HorizontalPPM::peakThresholdOverride.reset();
}

// In each theme, NaN, ±∞ and out-of-range levels and holds must give a bitmap identical to the
// silent one, including +∞ and a hold readout of −70, while real levels change more than 100
// pixels.
TEST(HorizontalPPM, OddLevelsDrawAsSilenceInEveryTheme) {
    for (const auto& id : allThemeIDs()) {
        ThemeScope theme(id);
        WidgetHarness h({600, 200});
        auto ppm = h.add(HorizontalPPM::create({0, 0, 0}, {"L", "R", "C"}), {0, 0});
        ppm->setFrameSize({520, 96});
        ppm->setHoldsDB({-inf, -inf, -inf});
        const auto silent = h.render();
        ppm->setLevels({nan, inf, -inf});
        ppm->setHolds({nan, inf, -1});
        ppm->setHoldsDB({nan, -70, -inf});
        EXPECT_EQ(largestDifference(silent, h.render()), 0) << id;
        ppm->setLevels({0.97, 0.6, 0.3});
        EXPECT_GT(pixelsDiffering(silent, h.render(), 16), 100) << id;
    }
}

// 24 channels at 0.8 are compared with all 24 at zero, sampling x = 345, inside the right-hand
// column; colW is only printed when the check fails.
TEST(HorizontalPPM, ManyChannelsTakeTwoColumns) {
    ThemeScope theme("satin");
    WidgetHarness h({600, 240});
    std::vector<double> levels(24, 0.8);
    auto ppm = h.add(HorizontalPPM::create(levels, names(24)), {0, 0});
    ppm->setFrameSize({560, 200});
    const auto both = h.render();
    ppm->setLevels(std::vector<double>(24, 0));
    const auto none = h.render();
    // Segments lit in the right-hand column too.
    const double colW = (560 - 2 * (MetalStyle::screenBezelInset(ppm->bounds()) + 6) - 8) / 2;
    EXPECT_GT(pixelsDiffering(both, none, 16), 200);
    int rightColumn = 0;
    for (int y = 0; y < 200; ++y)
        if (pixelDifference(*both.pixelAt(static_cast<int>(300 + 40 + 5), y), *none.pixelAt(static_cast<int>(300 + 40 + 5), y)) > 16)
            ++rightColumn;
    EXPECT_GT(rightColumn, 10) << "column width " << colW;
}

}  // namespace
