/*
 * Tests a popup-style button view that adds a down triangle to its title, sizes itself from the
 * shown text, and fires onClick from the mouse, the Return key and accessibility. A title that
 * already ends in a spaced triangle keeps a single triangle, and the selected item and
 * accessibility value leave that triangle out. WidgetHarness hosts each view, sends it pointer and
 * key events and renders it to bitmaps, so the drawing of each theme, scale, coral and hover state
 * can be compared.
 */
#include <gtest/gtest.h>

#include "ZevroMonitorApp/Look/LookRendering.h"
#include "Platform/UI/KeyCode.h"
#include "WidgetHarness.h"
#include "ZevroMonitorApp/Look/Widgets/FakePopupView.h"

using namespace zevro;
using namespace zevro::testing_support;
using platform::ui::FontWeight;
namespace KeyCode = platform::ui::KeyCode;

namespace {

// Only a trailing space plus triangle counts as already present: "Odd▾" has no space, so it is
// shown and selected whole, while an empty title still gets the space and triangle appended and
// selects an empty string.
TEST(FakePopupView, TriangleIsAppendedOnceAndLeftOutOfTheSelectedItem) {
    struct Case {
        const char* title;
        const char* shown;
        const char* selected;
    };
    const Case cases[] = {{"Scenes", "Scenes \u25BE", "Scenes"},
                          {"Choose clock device \u25BE", "Choose clock device \u25BE", "Choose clock device"},
                          {"Odd\u25BE", "Odd\u25BE", "Odd\u25BE"},
                          {"", " \u25BE", ""}};
    for (const auto& c : cases) {
        FakePopupView v(c.title);
        EXPECT_EQ(v.displayedText(), c.shown) << c.title;
        EXPECT_EQ(v.titleOfSelectedItem(), c.selected) << c.title;
        // std::get throws unless the accessibility value holds a string, so this line also checks
        // the value's type.
        EXPECT_EQ(std::get<std::string>(*v.accessibilityValue()), c.selected);
    }
}

// The 24 points of width are split evenly around the title, which is why the title rect starts at
// x = 12; height is fixed at 26 whatever the font, and sizeToFit keeps the origin.
TEST(FakePopupView, SizeIsTheShownTextPlus24By26) {
    auto v = FakePopupView::create("Scenes");
    v->setFrameOrigin({3, 4});
    v->sizeToFit();
    EXPECT_DOUBLE_EQ(v->frame().width(), measure("Scenes \u25BE", WidgetLook::interfaceFont(12, FontWeight::bold)).width + 24);
    EXPECT_DOUBLE_EQ(v->frame().height(), 26);
    EXPECT_EQ(v->frame().origin, (platform::ui::Point{3, 4}));
    EXPECT_NEAR(v->titleRect().minX(), 12, 1e-9);
    v->setFrameSize({60, 26});
    // 60 wide less the 24 points of padding leaves 36 for the title.
    EXPECT_DOUBLE_EQ(v->titleRect().width(), 36) << "truncated to the bounds less 24";
}

// The click fires on mouse down: clicks is 1 before the up, the up adds nothing, and Return plus
// the accessibility press bring it to 3.
TEST(FakePopupView, PressKeyAndAccessibilityCallOnClick) {
    WidgetHarness h;
    auto v = h.add(FakePopupView::create("Follow interface setting \u25BE", true));
    v->sizeToFit();
    int clicks = 0;
    v->onClick = [&] { ++clicks; };
    h.down(*v, {5, 5});
    EXPECT_EQ(clicks, 1);
    h.up(*v, {5, 5});
    h.key(KeyCode::returnKey);
    EXPECT_TRUE(v->accessibilityPerformPress());
    EXPECT_EQ(clicks, 3);
    EXPECT_EQ(v->accessibilityRole(), "AXPopUpButton");
    // The label drops the trailing triangle passed in with the title.
    EXPECT_EQ(v->accessibilityLabel(), "Follow interface setting");
    v->setToolTip("Clock source");
    EXPECT_EQ(v->accessibilityLabel(), "Clock source");
    // Disabling fades the view to 0.4 alpha and makes both a mouse click and the accessibility
    // press do nothing, so clicks stays at 3.
    v->setEnabled(false);
    EXPECT_DOUBLE_EQ(v->alphaValue(), 0.4);
    h.click(*v, {5, 5});
    EXPECT_FALSE(v->accessibilityPerformPress());
    EXPECT_EQ(clicks, 3);
}

// Every theme is checked at 1x and 2x: coral must change some pixel by more than 8 levels, and
// hover on top of coral by more than 3.
TEST(FakePopupView, LooksAndStatesInEveryTheme) {
    for (const auto& id : allThemeIDs()) {
        ThemeScope theme(id);
        for (double scale : {1.0, 2.0}) {
            WidgetHarness h({160, 40}, scale);
            auto v = h.add(FakePopupView::create("Scenes"));
            v->sizeToFit();
            const auto neutral = h.render();
            EXPECT_FALSE(isBlank(neutral));
            v->isCoral = true;
            // The test asks for the redraw itself after setting the field, while setHovered below
            // needs no such call.
            v->setNeedsDisplay(true);
            const auto coral = h.render();
            v->setHovered(true);
            const auto hover = h.render();
            EXPECT_GT(pixelsDiffering(neutral, coral, 8), 0) << id;
            EXPECT_GT(pixelsDiffering(coral, hover, 3), 0) << id;
        }
    }
}

}  // namespace
