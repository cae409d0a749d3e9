/*
 * Tests how desk-kit control styling, accent swatches and settings windows follow the global
 * `Theme`. When the palette has no desk kit, lamp colours come from the palette or fixed values.
 * When a kit is active, a swatch of lamp, cap and glass colours is taken from the kit. Further
 * tests check cap drawing in every orientation, the light or dark window look chosen by background
 * grey, an accent swatch row kept in step with `Theme`, and the split menu swatch. Every test
 * changes the global theme, so the fixture restores it afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <variant>

#include "Platform/UI/Bitmap.h"
#include "Platform/UI/Window.h"
#include "ZevroMonitorApp/Look/AccentSwatch.h"
#include "ZevroMonitorApp/Look/AccentSwatchRow.h"
#include "ZevroMonitorApp/Look/ColorHex.h"
#include "ZevroMonitorApp/Look/DeskControlStyle.h"
#include "ZevroMonitorApp/Look/DeskKit.h"
#include "ZevroMonitorApp/Look/LookRendering.h"
#include "ZevroMonitorApp/Look/MetalStyle.h"
#include "ZevroMonitorApp/Look/Theme.h"

using namespace zevro;
using platform::ui::Color;
using platform::ui::Rect;
using Lamp = DeskControlStyle::Lamp;

namespace {

// Equal to within the rounding of antialiased 8-bit pixels.
bool near(const Color& a, const Color& b) {
    // Only red, green and blue are compared, each within 0.01 (about 2.5 of 255); alpha is
    // ignored.
    return std::abs(a.red() - b.red()) < 0.01 && std::abs(a.green() - b.green()) < 0.01 &&
           std::abs(a.blue() - b.blue()) < 0.01;
}

class DeskStyleTest : public ::testing::Test {
protected:
    // `Theme` is global, so each test ends by resetting the base palette and accent, keeping its
    // changes from leaking into later tests.
    ~DeskStyleTest() override {
        Theme::setBase(*ThemePalette::named("fentolight"));
        Theme::setAccent(DeskAccent::default_);
    }
};

TEST_F(DeskStyleTest, WithoutADeskKitThePaletteAnswers) {
    // The test shows that this clone of noir, made with "none" as its last argument, has no active
    // desk kit. In that case amber is the palette's `warn`, red and the default accent swatch are
    // fixed values, and the key lamp is the palette's `cyan`.
    const ThemePalette plain = ThemePalette::cloneForStudioKit(*ThemePalette::named("noir"), "plain", "Plain", "none");
    Theme::setBase(plain);
    EXPECT_FALSE(DeskControlStyle::isActive());
    EXPECT_FALSE(DeskControlStyle::swatch());
    EXPECT_EQ(DeskControlStyle::lamp(Lamp::amber), plain.warn);
    EXPECT_EQ(hexValue(DeskControlStyle::lamp(Lamp::red)), 0xFF453Au);
    EXPECT_EQ(hexValue(accentSwatch(DeskAccent::default_)), 0xEEC46Eu);
    EXPECT_EQ(accentKeyLamp(DeskAccent::default_), plain.cyan);
}

TEST_F(DeskStyleTest, TheSwatchIsSampledFromTheKitsCaps) {
    Theme::setBase(*ThemePalette::named("noir"));
    ASSERT_TRUE(DeskControlStyle::isActive());
    const auto kit = DeskKit::current();
    // Noir has an active kit, and its swatch holds four lamps.
    const auto swatch = DeskControlStyle::swatch(*kit);
    // The lit cyan, amber and red keys were sampled; warm is the kit's accent colour.
    ASSERT_EQ(swatch.lamps.size(), 4u);
    EXPECT_EQ(hexValue(swatch.lamps.at(Lamp::warm)), hexValue(*kit->color("accent")));
    const Color cyan = swatch.lamps.at(Lamp::cyan);
    EXPECT_GT(cyan.blue(), cyan.red());
    const Color red = swatch.lamps.at(Lamp::red);
    EXPECT_GT(red.red(), red.blue() + 0.3);
    EXPECT_NE(swatch.cap, Theme::current().surface);
    EXPECT_EQ(hexValue(swatch.glass), hexValue(*kit->color("glass")));
    EXPECT_EQ(DeskControlStyle::lamp(Lamp::cyan), cyan);
    // Red print on the sampled cap must reach a contrast ratio of at least 3.
    EXPECT_GE(MetalStyle::contrastRatio(DeskControlStyle::redPrint(), swatch.cap), 3);
    EXPECT_EQ(accentKeyLamp(DeskAccent::default_), cyan);
}

TEST_F(DeskStyleTest, CapsAndGlassDrawTheirShapes) {
    Theme::setBase(*ThemePalette::named("satin"));
    for (const auto o : testing_support::kOrientations) {
        // A blue cap is drawn at (5, 5, 30, 20) in each test orientation. Its centre (20, 15) must
        // stay blue, row 8 must be lighter than row 22, and the corner pixel outside the cap must
        // stay transparent.
        const auto cap = testing_support::renderLook({40, 30}, o, [](const testing_support::Canvas& c) {
            DeskControlStyle::drawCap(c.place(Rect(5, 5, 30, 20)), Color::srgb(0.2, 0.4, 0.9, 1), true, false, 4);
        });
        const auto centre = *cap.colorAt(int(20 * o.scale), int(15 * o.scale));
        EXPECT_GT(centre.blue(), 0.7);
        // The light end of the face is at the visual top.
        const auto top = *cap.colorAt(int(20 * o.scale), int(8 * o.scale));
        const auto bottom = *cap.colorAt(int(20 * o.scale), int(22 * o.scale));
        EXPECT_GT(top.blue(), bottom.blue()) << o.scale << o.flipped;
        EXPECT_EQ(cap.pixelAt(0, 0)->a, 0);
    }
}

TEST_F(DeskStyleTest, SettingsWindowsTakeTheLightOrDarkLookByTheBackground) {
    platform::ui::Window window(Rect(0, 0, 100, 100));
    // Grey 0.5 and 0.46 give the light look and 0.4 gives dark, so the threshold lies between 0.40
    // and 0.46.
    for (const auto& [grey, light] : {std::pair{0.5, true}, std::pair{0.4, false}, std::pair{0.46, true}}) {
        ThemeRecipe recipe = ThemePalette::named("fentolight")->recipe();
        recipe.bg = Color::srgb(grey, grey, grey, 1);
        Theme::setBase(ThemePalette::make(recipe));
        applyMonitorSettingsAppearance(window);
        EXPECT_EQ(window.appearance, light ? platform::ui::Window::Appearance::light : platform::ui::Window::Appearance::dark)
            << grey;
    }
}

TEST_F(DeskStyleTest, TheSwatchRowFollowsTheAccentWhateverChangesIt) {
    Theme::applyAccent(DeskAccent::violet);
    // Five 30-point buttons spaced 36 points apart need 4 × 36 + 30 = 174 points, and y = 5
    // centres them in the 40-point height. Violet is the fifth accent, so only button 4 starts
    // selected.
    const auto row = AccentSwatchRow::create(Rect(0, 0, 174, 40));
    row->layout();
    ASSERT_EQ(row->buttons().size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(row->buttons()[i]->isSelected, i == 4);
        // The selected swatch reports an accessibility value of 1.0 and the others 0.0.
        EXPECT_EQ(std::get<double>(*row->buttons()[i]->accessibilityValue()), i == 4 ? 1.0 : 0.0);
        EXPECT_EQ(row->buttons()[i]->frame(), Rect(36.0 * i, 5, 30, 30));
    }
    EXPECT_EQ(row->buttons()[0]->accessibilityLabel(), "Accent " + std::string(title(DeskAccent::default_)));
    // Pressing swatch 1 sets the accent to blue and moves the selection. Later, `applyAccent`
    // called from outside the row moves it as well.
    EXPECT_TRUE(row->buttons()[1]->accessibilityPerformPress());
    EXPECT_EQ(Theme::accent(), DeskAccent::blue);
    EXPECT_TRUE(row->buttons()[1]->isSelected);
    EXPECT_FALSE(row->buttons()[4]->isSelected);
    // The selected swatch wears a two-point ring in `ink`.
    row->buttons()[1]->setFrame(Rect(0, 0, 30, 30));
    platform::ui::Bitmap drawn = row->buttons()[1]->bitmapForCachingDisplay(Rect(0, 0, 30, 30));
    row->buttons()[1]->cacheDisplay(Rect(0, 0, 30, 30), drawn);
    // Pixel (15, 1) lies inside the top of the ring, so it must be exactly `ink`.
    EXPECT_EQ(hexValue(*drawn.colorAt(15, 1)), hexValue(Theme::current().ink));
    Theme::applyAccent(DeskAccent::default_);
    EXPECT_TRUE(row->buttons()[0]->isSelected);
}

TEST_F(DeskStyleTest, TheDefaultMenuSwatchShowsItsLampInTheUpperLeftHalf) {
    Theme::setBase(*ThemePalette::named("noir"));
    // The default swatch shows its key lamp at (4, 4) and its swatch colour at (8, 8). For blue,
    // the upper-left pixel is `onDark(blue)`.
    const auto image = accentMenuSwatch(DeskAccent::default_);
    const auto upperLeft = *image->pixel(4, 4);
    const auto lowerRight = *image->pixel(8, 8);
    EXPECT_TRUE(near(upperLeft, accentKeyLamp(DeskAccent::default_)));
    EXPECT_TRUE(near(lowerRight, accentSwatch(DeskAccent::default_)));
    EXPECT_FALSE(near(upperLeft, lowerRight));
    const auto blue = accentMenuSwatch(DeskAccent::blue);
    EXPECT_TRUE(near(*blue->pixel(4, 4), *onDark(DeskAccent::blue)));
}

}  // namespace
