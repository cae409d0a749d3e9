/*
 * Drives the shared ColorPanel through the window it shows. The fixture gives the panel an owner
 * whose callback records every colour reported. ColorPanel::shared() is one object that outlives
 * each test, so TearDown detaches the owner, orders the panel out and resets isContinuous and
 * showsAlpha. The assertions use slider 0 for red, 1 for green, 2 for blue and 3 for alpha.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Platform/UI/Application.h"
#include "Platform/UI/ColorPanel.h"
#include "Platform/UI/ColorPanelWindow.h"

using namespace zevro::platform::ui;

namespace {

struct ColorPanelOnScreen : ::testing::Test {
    ColorPanel& panel = ColorPanel::shared();
    std::vector<Color> seen;
    // Only the address of owner matters: it identifies the owner to setOwner and detach.
    int owner = 0;
    void SetUp() override {
        panel.isContinuous = true;
        panel.showsAlpha = false;
        panel.setOwner(&owner, [this](const Color& c) { seen.push_back(c); });
    }
    void TearDown() override {
        panel.detach(&owner);
        panel.orderOut();
        panel.isContinuous = true;
        panel.showsAlpha = false;
    }
};

TEST_F(ColorPanelOnScreen, OrderingFrontShowsTheColourInAWindow) {
    panel.setColor(Color::srgb(0.2, 0.4, 0.6));
    panel.orderFront();
    ColorPanelWindow* window = panel.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // Ordering the panel front puts its window first in the application's window list.
    EXPECT_EQ(Application::shared().windows().front(), window);
    EXPECT_NEAR(window->sliders()[0]->doubleValue(), 0.2, 1e-9);
    EXPECT_NEAR(window->sliders()[2]->doubleValue(), 0.6, 1e-9);
    EXPECT_EQ(window->swatch().fillColor, Color::srgb(0.2, 0.4, 0.6));
    EXPECT_TRUE(window->sliders()[3]->isHidden());  // no alpha asked for
    // Setting the colour while shown updates the window, without calling back.
    panel.setColor(Color::srgb(1, 0, 0));
    EXPECT_NEAR(window->sliders()[0]->doubleValue(), 1, 1e-9);
    EXPECT_TRUE(seen.empty());

    panel.orderOut();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(panel.isVisible());
}

TEST_F(ColorPanelOnScreen, MovingASliderIsAUserChange) {
    struct Case {
        bool continuous;
        bool alpha;
    };
    // In the first case slider 3 is set to 0.5, yet the reported alpha stays 1 because showsAlpha
    // is off. In the second case the 0.5 reaches the colour.
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        seen.clear();
        panel.isContinuous = c.continuous;
        panel.showsAlpha = c.alpha;
        panel.setColor(Color::srgb(0, 0, 0, 1));
        panel.orderFront();
        ColorPanelWindow& window = *panel.window();
        EXPECT_EQ(window.sliders()[0]->isContinuous, c.continuous);
        // Setting slider values does not call back. Only sendAction on slider 1 reports, so
        // exactly one colour is seen.
        window.sliders()[3]->setDoubleValue(0.5);
        window.sliders()[1]->setDoubleValue(0.75);
        window.sliders()[1]->sendAction();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0], Color::srgb(0, 0.75, 0, c.alpha ? 0.5 : 1));
        EXPECT_EQ(window.swatch().fillColor, seen[0]);
    }
}

TEST_F(ColorPanelOnScreen, ClosingTheWindowOrdersThePanelOut) {
    panel.orderFront();
    ASSERT_TRUE(panel.isVisible());
    // Closing through the window also clears the panel's own visibility, and orderFront can show
    // it again afterwards.
    panel.window()->performClose();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(panel.window()->isVisible());
    panel.orderFront();  // and it comes back
    EXPECT_TRUE(panel.window()->isVisible());
}

}  // namespace
