/*
 * Checks ColorDotPicker's layout, its click handling and its custom-colour path. Clicks on preset
 * slots report through onPick and set selectedIndex, while setSelectedIndex called from code does
 * not call back. The custom slot opens the shared ColorPanel and makes this picker its owner. From
 * then on, only colour changes on the panel call onPickCustom, until detachColorPanel clears the
 * owner and hides the panel.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Platform/UI/ColorPanel.h"
#include "WidgetHarness.h"
#include "ZevroMonitorApp/Look/LookRendering.h"
#include "ZevroMonitorApp/Look/Widgets/ColorDotPicker.h"
#include "ZevroMonitorApp/Look/Widgets/FlippedView.h"

using namespace zevro;
using namespace zevro::testing_support;
using platform::ui::Color;
using platform::ui::ColorPanel;
using platform::ui::Rect;

namespace {

TEST(ColorDotPicker, SizeAndSlots) {
    ColorDotPicker picker;
    // The sizes fit nine slots with 2 points of padding above and below. Default dots of 20 with
    // gaps of 4 give 9 × 20 + 8 × 4 = 212 by 24. Dots of 16 with gaps of 6 give 144 + 48 = 192 by
    // 20, and slot 2 then starts at 2 × 22 = 44.
    EXPECT_EQ(picker.intrinsicContentSize(), (platform::ui::Size{212, 24}));
    picker.dotSize = 16;
    picker.dotGap = 6;
    EXPECT_EQ(picker.intrinsicContentSize(), (platform::ui::Size{192, 20}));
    picker.setFrame(Rect(0, 0, 192, 20));
    EXPECT_EQ(picker.slotRect(2), Rect(44, 2, 16, 16));
    EXPECT_TRUE(FlippedView().isFlipped());
}

TEST(ColorDotPicker, PresetClicksPickAndGapsDoNothing) {
    ThemeScope theme("fentolight");
    WidgetHarness h({260, 60});
    auto picker = h.add(ColorDotPicker::create());
    picker->setFrameSize(picker->intrinsicContentSize());
    std::vector<int> picks;
    picker->onPick = [&](int i) { picks.push_back(i); };
    // With a pitch of 24 and dots 20 wide, x = 22 falls in the gap that runs from 20 to 24.
    h.click(*picker, {22, 12});  // the gap between dots 1 and 2
    EXPECT_TRUE(picks.empty());
    EXPECT_EQ(picker->selectedIndex(), 0);
    h.click(*picker, {2 * 24 + 10, 12});
    EXPECT_EQ(picks, std::vector<int>{3});
    EXPECT_EQ(picker->selectedIndex(), 3);
    // The ring around the warn dot, 3 points out, in coral.
    const auto ring = WidgetHarness::pixelAt(h.render(), *picker, {2 * 24 - 3, 12});  // its left edge
    EXPECT_TRUE(near(ring, pixelOf(Theme::current().coral), 40)) << describe(ring);
    picker->setSelectedIndex(5);  // from code: no callback
    EXPECT_EQ(picks.size(), 1u);
}

TEST(ColorDotPicker, TheCustomSlotOpensThePanelAndReportsItsChanges) {
    WidgetHarness h({260, 60});
    auto picker = h.add(ColorDotPicker::create());
    picker->setFrameSize(picker->intrinsicContentSize());
    int presets = 0;
    std::vector<Color> customs;
    picker->onPick = [&](int) { ++presets; };
    picker->onPickCustom = [&](const Color& c) { customs.push_back(c); };
    // x = 202 falls in the last slot, which runs from 192 to 212.
    h.click(*picker, {8 * 24 + 10, 12});
    EXPECT_EQ(picker->selectedIndex(), ColorDotPicker::customSlot);
    EXPECT_EQ(ColorDotPicker::panelOwner(), picker.get());
    EXPECT_TRUE(ColorPanel::shared().isVisible());
    EXPECT_TRUE(customs.empty()) << "nothing until the panel's colour changes";
    // A colour change on the panel reaches the owner's onPickCustom and sets customColor, without
    // calling onPick.
    ColorPanel::shared().userChanged(Color::srgb(0.2, 0.4, 0.6), false);
    ASSERT_EQ(customs.size(), 1u);
    EXPECT_EQ(picker->customColor(), Color::srgb(0.2, 0.4, 0.6));
    EXPECT_EQ(presets, 0);
    picker->detachColorPanel();
    EXPECT_EQ(ColorDotPicker::panelOwner(), nullptr);
    EXPECT_FALSE(ColorPanel::shared().isVisible());
    ColorPanel::shared().userChanged(Color::black(), false);
    EXPECT_EQ(customs.size(), 1u) << "a detached picker hears nothing";
}

TEST(ColorDotPicker, EdgesReadOnTheirDots) {
    const Color white = Color::srgb(248.0 / 255, 250.0 / 255, 252.0 / 255);
    // edgeColor scales a light dot toward black and moves a dark dot toward white. Pure black
    // therefore gets an edge whose red channel is 0.45.
    const Color edge = ColorDotPicker::edgeColor(white);
    EXPECT_NEAR(edge.red(), white.red() * 0.55, 1e-9) << "45 % toward black";
    const Color black = ColorDotPicker::edgeColor(Color::black());
    EXPECT_NEAR(black.red(), 0.45, 1e-9) << "45 % toward white";
}

}  // namespace
