/*
 * Tests two toggles. SquareToggle flips on mouse down, on the space key and on an accessibility
 * press. It reports user changes through onToggle but not changes made with setOn, its tint picks
 * the desk lamp, and its title can be hidden while off. PillToggle is a 40 x 18 switch whose knob
 * moves between the two ends; it flips on clicks at either end, ignores keys, and draws its track
 * and knob from the palette. Drawing checks render at scales 1 and 2.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ZevroMonitorApp/Look/LookRendering.h"
#include "Platform/UI/KeyCode.h"
#include "WidgetHarness.h"
#include "ZevroMonitorApp/Look/Widgets/PillToggle.h"
#include "ZevroMonitorApp/Look/Widgets/SquareToggle.h"

using namespace zevro;
using namespace zevro::testing_support;
using platform::ui::Color;
using Lamp = WidgetDeskStyle::Lamp;
namespace KeyCode = platform::ui::KeyCode;

namespace {

TEST(SquareToggle, SwitchesOnThePressAndReportsOnce) {
    WidgetHarness h;
    auto t = h.add(SquareToggle::create("S"));
    std::vector<bool> reported;
    t->onToggle = [&](bool on) { reported.push_back(on); };
    // The report arrives on mouse down, and the release at the same point does not flip it back.
    h.down(*t, {14, 14});
    EXPECT_EQ(reported, std::vector<bool>{true}) << "before the release";
    h.up(*t, {14, 14});
    EXPECT_TRUE(t->isOn());
    // Space flips the toggle off and reports false.
    h.key(KeyCode::space);
    EXPECT_EQ(reported, (std::vector<bool>{true, false}));
    t->setOn(true);  // from code: no report
    EXPECT_EQ(reported.size(), 2u);
    // An accessibility press toggles and reports like a click; here it turns the toggle off again
    // after setOn(true).
    EXPECT_TRUE(t->accessibilityPerformPress());
    EXPECT_EQ(reported, (std::vector<bool>{true, false, false}));
}

TEST(SquareToggle, SizeRoleValueAndTitleShownOnlyWhenOn) {
    // The frame is 28 x 28 on creation, before any sizeToFit.
    auto t = SquareToggle::create("M", Color::srgb(1, 0, 0));
    EXPECT_EQ(t->frame().size, (platform::ui::Size{28, 28}));
    EXPECT_EQ(t->intrinsicContentSize(), (platform::ui::Size{28, 28}));
    EXPECT_EQ(t->accessibilityRole(), "AXCheckBox");
    EXPECT_EQ(std::get<std::string>(*t->accessibilityValue()), "off");
    // Hiding the title while off leaves the accessibility label intact.
    t->setTitleShownOnlyWhenOn(true);
    EXPECT_EQ(t->drawnTitle(), "");
    EXPECT_EQ(t->accessibilityLabel(), "M");
    t->setOn(true);
    EXPECT_EQ(t->drawnTitle(), "M");
    EXPECT_EQ(std::get<std::string>(*t->accessibilityValue()), "on");
}

TEST(SquareToggle, TintPicksTheDeskLamp) {
    for (const auto& id : allThemeIDs()) {
        ThemeScope theme(id);
        const ThemePalette p = Theme::current();
        // The lamp follows the tint: a cyan tint gives the cyan lamp, this fixed colour gives red,
        // warn gives amber, and the default tint, coral, gives warm.
        EXPECT_EQ(SquareToggle("S", p.cyan).deskLamp(), Lamp::cyan) << id;
        EXPECT_EQ(SquareToggle("M", Color::srgb(1.0, 69.0 / 255, 58.0 / 255)).deskLamp(), Lamp::red) << id;
        EXPECT_EQ(SquareToggle("W", p.warn).deskLamp(), Lamp::amber) << id;
        EXPECT_EQ(SquareToggle("D").deskLamp(), Lamp::warm) << id;
        EXPECT_EQ(SquareToggle("D").tint(), p.coral) << id;
    }
}

TEST(SquareToggle, DisabledLetsClicksThroughAndDims) {
    WidgetHarness h;
    auto t = h.add(SquareToggle::create("S"));
    int reports = 0;
    t->onToggle = [&](bool) { ++reports; };
    t->setEnabled(false);
    EXPECT_DOUBLE_EQ(t->alphaValue(), 0.4);
    // A disabled toggle does not handle the click, which goes on to the content view, and an
    // accessibility press reports failure.
    h.click(*t, {14, 14});
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(h.content->presses, 1);
    EXPECT_FALSE(t->accessibilityPerformPress());
}

TEST(SquareToggle, FlatOnFillIsTheTintAndOffIsAnOutline) {
    ThemeScope theme("fentolight");
    const Color tint = Color::srgb(0.1, 0.6, 0.3);
    for (double scale : {1.0, 2.0}) {
        WidgetHarness h({60, 60}, scale);
        auto t = h.add(SquareToggle::create("", tint));
        // The point 6 in from the left edge and halfway down lies inside the outline, so it shows
        // the white background while off and the tint once on.
        const platform::ui::Point inside{6, 14};
        EXPECT_TRUE(near(WidgetHarness::pixelAt(h.render(), *t, inside), pixelOf(Color::white())));
        t->setOn(true);
        EXPECT_TRUE(near(WidgetHarness::pixelAt(h.render(), *t, inside), pixelOf(tint)));
    }
}

TEST(SquareToggle, StatesDrawDifferentlyInEveryTheme) {
    for (const auto& id : allThemeIDs()) {
        ThemeScope theme(id);
        for (double scale : {1.0, 2.0}) {
            WidgetHarness h({60, 60}, scale);
            auto t = h.add(SquareToggle::create("S"));
            const auto off = h.render();
            t->setHovered(true);
            const auto hover = h.render();
            t->setHovered(false);
            t->setOn(true);
            const auto on = h.render();
            // Hover and on must each change pixels by more than 3 per channel against the off
            // render.
            EXPECT_GT(pixelsDiffering(off, hover, 3), 0) << id;
            EXPECT_GT(pixelsDiffering(off, on, 3), 0) << id;
        }
    }
}

TEST(PillToggle, KnobSitsTwoPointsFromTheEdgeOfItsState) {
    auto t = PillToggle::create();
    EXPECT_EQ(t->frame().size, (platform::ui::Size{40, 18}));
    // The 14 x 14 knob sits 2 in from the left when off and 2 in from the right when on: 40 - 2 -
    // 14 = 24.
    EXPECT_EQ(t->knobRect(), (platform::ui::Rect{2, 2, 14, 14}));
    t->setOn(true);
    EXPECT_EQ(t->knobRect(), (platform::ui::Rect{24, 2, 14, 14}));
}

TEST(PillToggle, ClickSwitchesAndReportsButKeysDoNothing) {
    WidgetHarness h;
    auto t = h.add(PillToggle::create());
    std::vector<bool> reported;
    t->onToggle = [&](bool on) { reported.push_back(on); };
    // A click on the right and then one on the left both just flip the toggle, so the side of the
    // click does not matter.
    h.click(*t, {30, 9});
    h.click(*t, {5, 9});
    EXPECT_EQ(reported, (std::vector<bool>{true, false}));
    // Refusing first responder keeps it from taking key focus, so it never receives keys.
    EXPECT_FALSE(t->acceptsFirstResponder());
    t->setOn(true);
    EXPECT_EQ(reported.size(), 2u);
}

TEST(PillToggle, FlatColoursOfTrackAndKnob) {
    ThemeScope theme("fentolight");
    const ThemePalette p = Theme::current();
    for (double scale : {1.0, 2.0}) {
        WidgetHarness h({60, 40}, scale);
        auto t = h.add(PillToggle::create(true));
        const auto on = h.render();
        // Expected colours are composited over the white background. At x 10 the track shows
        // green, and at x 31 the knob, spanning 24 to 38, shows ink.
        EXPECT_TRUE(near(WidgetHarness::pixelAt(on, *t, {10, 9}), pixelOf(over(p.green, Color::white()))));
        EXPECT_TRUE(near(WidgetHarness::pixelAt(on, *t, {31, 9}), pixelOf(over(p.ink, Color::white())))) << "a light palette's knob is ink";
        t->setOn(false);
        // Off, the knob moves to 2 to 16, so x 30 shows the meterTrack colour of the track.
        EXPECT_TRUE(near(WidgetHarness::pixelAt(h.render(), *t, {30, 9}), pixelOf(over(p.meterTrack, Color::white()))));
    }
}

}  // namespace
