/*
 * Tests the tile base. It covers the tint, taken from a custom colour or a colour index, and how
 * that tint blends into the idle and selected fills. It also covers the luminance and contrast
 * rules that pick readable ink, clicks, the selection outline drawn in every theme, and
 * displayColor for records. The static test hooks tintAlphaOverrideForTest and LayoutRecorder are
 * switched on and back off inside the tests that use them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ZevroMonitorApp/Look/LookRendering.h"
#include "WidgetHarness.h"
#include "ZevroMonitorApp/Look/LayoutRecorder.h"
#include "ZevroMonitorApp/Look/Widgets/DisplayColor.h"
#include "ZevroMonitorApp/Look/Widgets/TileBase.h"

using namespace zevro;
using namespace zevro::testing_support;
using platform::ui::Color;
using platform::ui::Pixel;
using platform::ui::Rect;

namespace {

/// A gray whose relative luminance is `l`.
Color grayOfLuminance(double l) {
    // Inverts the sRGB transfer curve so the gray's linear value equals l: below the knee at about
    // 0.0031308 the curve is linear with slope 12.92, and above it a 2.4 power.
    const double c = l <= 0.04045 / 12.92 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
    return Color::white(c);
}

TEST(TileBase, TintComesFromTheCustomColourElseAValidIndex) {
    for (const auto& id : allThemeIDs()) {
        ThemeScope theme(id);
        const ThemePalette p = Theme::current();
        TileBase tile(Rect(0, 0, 100, 60));
        // Indices 0, 9 and -1 give no tint, and the fill falls back to the idle base.
        for (int index : {0, 9, -1}) {
            tile.setColorIndex(index);
            EXPECT_FALSE(tile.tintColor().has_value()) << index;
            EXPECT_EQ(tile.effectiveFill(), TileBase::idleBase()) << id << " index " << index;
        }
        tile.setColorIndex(2);
        EXPECT_EQ(tile.tintColor(), p.cyan);
        tile.setColorIndex(8);
        EXPECT_EQ(tile.tintColor(), p.muted);
        tile.setColorIndex(5);
        // Index 5 maps to a fixed colour rather than a palette entry, the same in every theme.
        EXPECT_EQ(tile.tintColor(), Color::srgb(168 / 255.0, 85 / 255.0, 247 / 255.0));
        tile.setCustomColor(Color::srgb(0.1, 0.2, 0.3));
        EXPECT_EQ(tile.tintColor(), Color::srgb(0.1, 0.2, 0.3)) << "the custom colour wins";
        // Tinted fills: selected 0.70 / 0.62, idle 0.20 / 0.16 of the tint.
        const double t = p.isDark ? 0.20 : 0.16;
        const Color base = TileBase::idleBase();
        // Worked on the red channel with the custom tint's 0.1: in a dark theme the fill is 80% of
        // the idle base plus 0.02, and in a light one 84% plus 0.016.
        EXPECT_NEAR(tile.effectiveFill().red(), base.red() * (1 - t) + 0.1 * t, 1e-12) << id;
        tile.setSelected(true);
        const double ts = p.isDark ? 0.70 : 0.62;
        // Selected fills blend over tileSelectedBg instead of the idle base; here the blue channel
        // of the 0.3 tint is checked.
        EXPECT_NEAR(tile.effectiveFill().blue(), p.tileSelectedBg.blue() * (1 - ts) + 0.3 * ts, 1e-12) << id;
        // With the tint alpha forced to 1 the fill is the tint itself; the static must be reset or
        // it would carry into later tests.
        TileBase::tintAlphaOverrideForTest = 1.0;
        EXPECT_EQ(tile.effectiveFill(), Color::srgb(0.1, 0.2, 0.3));
        TileBase::tintAlphaOverrideForTest.reset();
    }
}

TEST(TileBase, IdleBaseMixesSoftAndBackground) {
    ThemeScope theme("noir");
    const ThemePalette p = Theme::current();
    const Color idle = TileBase::idleBase();
    // Checked on green: 78% of soft plus 22% of bg, with the result fully opaque.
    EXPECT_NEAR(idle.green(), 0.78 * p.soft.green() + 0.22 * p.bg.green(), 1e-12);
    EXPECT_DOUBLE_EQ(idle.alpha(), 1);
}

TEST(TileBase, ReadableInkKeepsContrastElseBlackOrWhite) {
    const Color black = Color::black(), white = Color::white();
    // Round trip: the helper's gray reads back at the luminance it was built for.
    EXPECT_NEAR(TileBase::relativeLuminance(grayOfLuminance(0.179)), 0.179, 1e-9);
    // Too little contrast for a mid gray ink: the fill's luminance decides.
    const Color ink = grayOfLuminance(0.2);
    // Fill luminances just under and just over 0.179 flip the fallback from white to black.
    EXPECT_EQ(TileBase::readableInk(ink, grayOfLuminance(0.1785)), white);
    EXPECT_EQ(TileBase::readableInk(ink, grayOfLuminance(0.1795)), black);
    // 4.5:1 is enough: black on a fill of luminance 0.175 is exactly that.
    const Color fill = grayOfLuminance(0.1751);
    // Contrast is (a + 0.05) / (b + 0.05) with black at 0. A fill of 0.1751 gives just over 4.5,
    // so black is kept, and it is returned opaque though passed at 0.3 alpha. A fill of 0.1749
    // falls just short, and white is returned.
    EXPECT_EQ(TileBase::readableInk(black.withAlpha(0.3), fill), black) << "the preferred ink, opaque";
    EXPECT_EQ(TileBase::readableInk(black, grayOfLuminance(0.1749)), white);
    // Red at 0.25 alpha over blue leaves 0.25 red and 0.75 of the blue.
    const Color composited = TileBase::compositedFill(Color::srgb(1, 0, 0, 0.25), Color::srgb(0, 0, 1));
    EXPECT_EQ(composited, Color::srgb(0.25, 0, 0.75));
}

TEST(TileBase, ClicksOnlyWhenEnabledWithAnAction) {
    WidgetHarness h;
    auto tile = h.add(std::make_shared<TileBase>(Rect(0, 0, 100, 60)));
    // Without an action the click is neither handled nor passed on to the content view.
    h.click(*tile, {20, 20});  // no action: nothing, not passed on
    EXPECT_EQ(h.content->presses, 0);
    int clicks = 0;
    tile->setOnClick([&] { ++clicks; });
    h.click(*tile, {20, 20});
    // Only the click between setting the action and disabling the tile counts.
    tile->isEnabled = false;
    h.click(*tile, {20, 20});
    EXPECT_EQ(clicks, 1);
}

TEST(TileBase, SelectionOutlineIsTheWarningRedAndTheFlatBodyTheEffectiveFill) {
    for (const auto& id : allThemeIDs()) {
        ThemeScope theme(id);
        for (double scale : {1.0, 2.0}) {
            WidgetHarness h({140, 80}, scale);
            auto tile = h.add(std::make_shared<TileBase>(Rect(0, 0, 100, 60)));
            tile->setColorIndex(1);
            // LayoutRecorder is static, so entries are cleared and recording is switched on only
            // around the two renders. deviceHeight is set to the harness height in device pixels
            // at this scale.
            LayoutRecorder::entries.clear();
            LayoutRecorder::active = true;
            LayoutRecorder::deviceHeight = 80 * scale;
            const auto idle = h.render();
            tile->setSelected(true);
            const auto selected = h.render();
            LayoutRecorder::active = false;
            // There is one entry per render: "tile" for idle and "tile-on" for selected, both
            // owned by TileBase.
            ASSERT_EQ(LayoutRecorder::entries.size(), 2u);
            EXPECT_EQ(LayoutRecorder::entries[0].kind, "tile");
            EXPECT_EQ(LayoutRecorder::entries[1].kind, "tile-on");
            EXPECT_EQ(LayoutRecorder::entries[1].owner, "TileBase");
            // At x 1.5 the point lies on the selection outline, which must match this opaque pixel
            // in every theme.
            EXPECT_TRUE(near(WidgetHarness::pixelAt(selected, *tile, {1.5, 30}), Pixel{255, 69, 58, 255}))
                << id << " " << describe(WidgetHarness::pixelAt(selected, *tile, {1.5, 30}));
            // Only the flat material draws the body in the plain effective fill. Selection is
            // cleared so that effectiveFill gives the idle fill that was rendered.
            if (Theme::current().material == ThemeMaterial::flat) {
                tile->setSelected(false);
                EXPECT_TRUE(near(WidgetHarness::pixelAt(idle, *tile, {50, 30}), pixelOf(tile->effectiveFill())));
            }
            EXPECT_GT(pixelsDiffering(idle, selected, 8), 0);
        }
    }
}

TEST(DisplayColor, RecordsShowTheirHexColourElseTheirIndex) {
    ThemeScope theme("fentolight");
    const ThemePalette p = Theme::current();
    // colorIndex 3 shows the palette's warn colour.
    Source source;
    source.colorIndex = 3;
    EXPECT_EQ(displayColor(source, p), p.warn);
    // An unreadable hex leaves the index colour in place, while a readable one wins over the
    // index.
    source.colorHex = "#zz0000";
    EXPECT_EQ(displayColor(source, p), p.warn) << "an unreadable colour text falls back to the index";
    source.colorHex = "#FF0000";
    EXPECT_EQ(displayColor(source, p), Color::srgb(1, 0, 0));
    Rovoruv output;
    // For Rovoruv records, index 0 gives no colour and index 7 gives a fixed colour.
    output.colorIndex = 0;
    EXPECT_FALSE(displayColor(output, p).has_value());
    output.colorIndex = 7;
    EXPECT_EQ(displayColor(output, p), Color::srgb(248 / 255.0, 250 / 255.0, 252 / 255.0));
}

}  // namespace
