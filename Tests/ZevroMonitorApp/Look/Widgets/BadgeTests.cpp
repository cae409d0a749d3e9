/*
 * Checks the sizing, colours, accessibility and drawing of the three badge widgets. Badge and
 * LayoutBadge are measured against measure() of their text in the bold 10-point interface font.
 * SpatialIconBadge is checked for the style it picks from a MonitorItem, its 18 × 18 frame, its
 * accessibility text and the colour it fills. The drawing tests render into a WidgetHarness, read
 * pixels back with pixelAt and compare them against expected colours within near() tolerances.
 * ThemeScope holds one theme for the length of a test.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ZevroMonitorApp/Look/LookRendering.h"
#include "WidgetHarness.h"
#include "ZevroMonitorApp/Look/Widgets/Badge.h"
#include "ZevroMonitorApp/Look/Widgets/LayoutBadge.h"
#include "ZevroMonitorApp/Look/Widgets/SpatialIconBadge.h"

using namespace zevro;
using namespace zevro::testing_support;
using platform::ui::Color;
using platform::ui::Font;
using platform::ui::Size;
using Spatial = SpatialIconBadge::Style;

namespace {

// Badge rounds each text dimension up, adds 10 to the width and 4 to the height, and keeps the
// height at least 16. For example, text measuring 31.2 × 11.6 gives 32 + 10 by max(12 + 4, 16),
// which is 42 × 16.
TEST(Badge, SizeIsTheRoundedTextPlusRoomAtLeast16) {
    ThemeScope theme("fentolight");
    Badge badge("CUE A");
    const Size text = measure("CUE A", WidgetLook::interfaceFont(10, platform::ui::FontWeight::bold));
    EXPECT_EQ(badge.intrinsicContentSize(), (Size{std::ceil(text.width) + 10, std::max(std::ceil(text.height) + 4, 16.0)}));
    // A 4-point "." is at most 6 wide and 12 tall, so ceil + 10 and ceil + 4 both stay at or below
    // 16. The expected 16 × 16 therefore shows that the floor holds for the width as well as the
    // height.
    Badge tiny(".", std::nullopt, std::nullopt, Font::system(4));
    EXPECT_EQ(tiny.intrinsicContentSize(), (Size{16, 16})) << "a text smaller than 6 × 12 still gives 16 × 16";
    EXPECT_EQ(badge.strokeColor(), Theme::current().line);
    EXPECT_EQ(badge.textColor(), Theme::current().muted);
    badge.setText("BM");
    // After setText the size is measured again from the new, shorter text, so the width falls
    // below the old one.
    EXPECT_LT(badge.intrinsicContentSize().width, text.width + 10);
}

// Unlike Badge, LayoutBadge adds 12 × 4 to the measured size with no rounding. An empty text still
// has the font's line height, so it comes out 12 wide and lineHeight + 4 tall.
TEST(LayoutBadge, SizeIsTheTextPlus12By4Unrounded) {
    const Font font = WidgetLook::interfaceFont(10, platform::ui::FontWeight::bold);
    LayoutBadge badge("7.1.4");
    const Size text = measure("7.1.4", font);
    EXPECT_EQ(badge.intrinsicContentSize(), (Size{text.width + 12, text.height + 4}));
    LayoutBadge empty("");
    EXPECT_DOUBLE_EQ(empty.intrinsicContentSize().width, 12);
    EXPECT_DOUBLE_EQ(empty.intrinsicContentSize().height, font.lineHeight() + 4);
}

TEST(LayoutBadge, OverrideColoursTheTextAndTheOutline) {
    ThemeScope theme("fentolight");
    WidgetHarness h({80, 40});
    auto badge = h.add(LayoutBadge::create("5.1"));
    badge->sizeToFit();
    const auto plain = h.render();
    badge->setForegroundColorOverride(Color::srgb(0.9, 0.1, 0.1));
    const auto tinted = h.render();
    EXPECT_GT(pixelsDiffering(plain, tinted, 8), 0);
    // The pixel at x = 0.5 is on the outline and must match the override colour at 55 % opacity
    // over white. This shows the override reaches the stroke, not only the text.
    EXPECT_TRUE(near(WidgetHarness::pixelAt(tinted, *badge, {0.5, badge->bounds().midY()}),
                     pixelOf(over(Color::srgb(0.9, 0.1, 0.1, 0.55), Color::white())), 4));
}

// Each case sets the renderer, whether the output is direct, and the labels of the processing that
// was skipped. A direct Dolby output shows off only when a Dolby fold was skipped. Direct Apple
// Spatial and Room outputs show off, and none shows off in both rows.
TEST(SpatialIconBadge, StyleOfAnOutput) {
    struct Case {
        MonitorRenderer renderer;
        bool direct;
        std::vector<std::string> skipped;
        Spatial style;
    };
    const Case cases[] = {
        {MonitorRenderer::dolbyDownmix, true, {"Dolby fold (other interface)"}, Spatial::off},
        {MonitorRenderer::dolbyDownmix, true, {"Room (other interface)"}, Spatial::dolby},
        {MonitorRenderer::dolbyDownmix, false, {"Dolby fold (other interface)"}, Spatial::dolby},
        {MonitorRenderer::none, true, {}, Spatial::off},
        {MonitorRenderer::appleSpatial, true, {}, Spatial::off},
        {MonitorRenderer::fentoRoom, true, {}, Spatial::off},
        {MonitorRenderer::appleSpatial, false, {}, Spatial::appleSpatial},
        {MonitorRenderer::fentoRoom, false, {}, Spatial::room},
        {MonitorRenderer::none, false, {}, Spatial::off},
    };
    for (const auto& c : cases) {
        MonitorItem item;
        item.renderer = c.renderer;
        item.rendererDirect = c.direct;
        item.skippedProcessing = c.skipped;
        EXPECT_EQ(SpatialIconBadge::style(item), c.style);
    }
}

TEST(SpatialIconBadge, AccessibleImageWithItsDescription) {
    SpatialIconBadge badge(Spatial::off);
    // The frame is already 18 × 18 after construction, without any sizeToFit.
    EXPECT_EQ(badge.frame().size, (Size{18, 18}));
    EXPECT_TRUE(badge.isAccessibilityElement());
    EXPECT_EQ(badge.accessibilityRole(), "AXImage");
    EXPECT_EQ(badge.accessibilityLabel(), "Spatial: Off \u00B7 Direct output");
    // setStyle updates the tooltip and the accessibility label together.
    badge.setStyle(Spatial::room);
    EXPECT_EQ(badge.toolTip(), "Spatial: FENTO Room");
    EXPECT_EQ(badge.accessibilityLabel(), "Spatial: FENTO Room");
}

TEST(SpatialIconBadge, IconFillsItsStyleColour) {
    const std::pair<Spatial, Color> colours[] = {{Spatial::appleSpatial, Color::srgb(0.72, 0.16, 0.43)},
                                                 {Spatial::dolby, Color::srgb(0.60, 0.34, 0.05)},
                                                 {Spatial::off, Color::srgb(0.27, 0.34, 0.40)},
                                                 {Spatial::room, Color::srgb(0.12, 0.40, 0.58)}};
    // Each style is drawn at 1× and 2×. The pixel at (1.5, 9) must show the style colour near the
    // left edge. The 12 × 12 square from 3 to 15 is sampled every half point, 576 samples, looking
    // for at least one near-white glyph pixel.
    for (double scale : {1.0, 2.0}) {
        for (const auto& [style, colour] : colours) {
            WidgetHarness h({40, 40}, scale);
            auto badge = h.add(SpatialIconBadge::create(style));
            const auto drawn = h.render();
            EXPECT_TRUE(near(WidgetHarness::pixelAt(drawn, *badge, {1.5, 9}), pixelOf(colour)));
            int white = 0;
            for (double y = 3; y < 15; y += 0.5)
                for (double x = 3; x < 15; x += 0.5)
                    if (near(WidgetHarness::pixelAt(drawn, *badge, {x, y}), pixelOf(Color::white()), 30)) ++white;
            EXPECT_GT(white, 0) << "white glyph lines inside the icon";
        }
    }
}

// The pixel at (3, 3) inside the outline stays white because the badge has no fill. After the text
// is cleared and the frame shrunk to zero, a new render must differ from the first in at least one
// pixel, which shows the first render drew an outline.
TEST(Badge, OutlinesDrawInEveryTheme) {
    for (const auto& id : allThemeIDs()) {
        ThemeScope theme(id);
        for (double scale : {1.0, 2.0}) {
            WidgetHarness h({80, 40}, scale);
            auto badge = h.add(Badge::create("CUE A"));
            badge->sizeToFit();
            const auto drawn = h.render();
            EXPECT_TRUE(near(WidgetHarness::pixelAt(drawn, *badge, {3, 3}), pixelOf(Color::white()))) << "no fill";
            badge->setText("");
            badge->setFrameSize({0, 0});
            EXPECT_EQ(pixelsDiffering(drawn, h.render(), 0) > 0, true);
        }
    }
}

}  // namespace
