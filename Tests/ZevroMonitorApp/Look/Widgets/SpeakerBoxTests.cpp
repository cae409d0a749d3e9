/*
 * Tests the speaker box widget. It checks which palette colours the body, text and glow take from
 * layer, group, selection, mute mode and speaker-check state. It also checks the glow layers
 * computed from a level, where clicks land, and that unusable levels draw nothing. Pure functions
 * are checked by value, and drawing and clicks go through a WidgetHarness.
 */
#include <gtest/gtest.h>

#include <limits>

#include "WidgetHarness.h"
#include "ZevroMonitorApp/Look/LookRendering.h"
#include "ZevroMonitorApp/Look/Widgets/SpeakerBox.h"

using namespace zevro;
using namespace zevro::testing_support;
using platform::ui::Rect;

namespace {

TEST(SpeakerBox, ColoursByCheckSelectionGroupAndLayer) {
    for (const auto& id : allThemeIDs()) {
        ThemeScope theme(id);
        const ThemePalette p = Theme::current();
        // Layer lfe colours the body, and each later state overrides the one before it. Selection
        // gives the solo colour, mute mode the mute colour, and a running speaker check coral with
        // coralInk text.
        SpeakerBox box("Ls", SpeakerLayer::lfe, false);
        EXPECT_EQ(box.colors().body, p.spkLfeBg) << id;
        box.group = SpeakerGroup::front;
        EXPECT_EQ(box.colors().text, p.spkFrontText) << id;
        box.group = SpeakerGroup::rear;
        EXPECT_EQ(box.colors().glow, p.spkRearGlow) << id;
        box.setSelected(true);
        EXPECT_EQ(box.colors().body, p.spkSoloBg) << id;
        box.setMuteMode(true);
        EXPECT_EQ(box.colors().body, p.spkMuteBg) << id;
        box.setSpeakerCheckActive(true);
        EXPECT_EQ(box.colors().body, p.coral) << id;
        EXPECT_EQ(box.colors().text, p.coralInk) << id;
        SpeakerBox top("Ltf", SpeakerLayer::top, false);
        EXPECT_EQ(top.colors().body, p.spkTopBg) << id;
        SpeakerBox bed("L", SpeakerLayer::bed, false);
        EXPECT_EQ(bed.colors().body, p.spkFrontBg) << id;
    }
}

TEST(SpeakerBox, GlowLayersFollowTheLevel) {
    // A level of 0.03 or a negative level gives no glow layers at all.
    EXPECT_TRUE(SpeakerBox::glowLayers(0.03).empty());
    EXPECT_TRUE(SpeakerBox::glowLayers(-1).empty());
    const auto half = SpeakerBox::glowLayers(0.5);
    ASSERT_EQ(half.size(), 3u);
    // Each row is grow, radius increase and alpha for one layer at level 0.5; in every row the
    // radius increase is one less than the grow.
    const double expected[3][3] = {{6, 5, 0.05}, {4, 3, 0.11}, {2.25, 1.25, 0.225}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(half[i].grow, expected[i][0]);
        EXPECT_DOUBLE_EQ(half[i].radiusIncrease, expected[i][1]);
        EXPECT_NEAR(half[i].alpha, expected[i][2], 1e-12);
    }
    // The first layer grows 11 here, against 6 at level 0.5.
    EXPECT_DOUBLE_EQ(SpeakerBox::glowLayers(3)[0].grow, 11) << "levels above 1 glow as 1";
    EXPECT_DOUBLE_EQ(SpeakerBox::cornerRadius(20), 6);
    EXPECT_DOUBLE_EQ(SpeakerBox::cornerRadius(60), 12);
}

TEST(SpeakerBox, ClicksInTheGlowMarginFallThrough) {
    WidgetHarness h({200, 120});
    auto box = h.add(SpeakerBox::create("C"), {20, 20});
    box->setFrameSize({80, 60});
    int clicks = 0;
    box->onClick = [&] {
        ++clicks;
        EXPECT_TRUE(box->isSelected()) << "the selection changes before the owner hears of it";
    };
    h.click(*box, {6, 30});
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(h.content->presses, 1);
    h.click(*box, {40, 30});
    EXPECT_EQ(clicks, 1);
    // The box sits at 20,20 and is 80 x 60, and its body is inset 12 on every side in the parent's
    // coordinates: 20 + 12 = 32, 80 - 24 = 56, 60 - 24 = 36. The earlier click at x 6 fell inside
    // that 12-point margin and reached the content view instead.
    EXPECT_EQ(box->bodyFrame(), Rect(32, 32, 56, 36));
    // pinnedBody, once set, is returned as the body frame whatever the box size.
    box->pinnedBody = Rect(1, 2, 3, 4);
    EXPECT_EQ(box->bodyFrame(), Rect(1, 2, 3, 4));
    // At 10 x 10 the 12-point inset leaves no area, so the first clickable rect is empty.
    box->setFrameSize({10, 10});
    EXPECT_TRUE(box->clickableRects()[0].isEmpty());
}

TEST(SpeakerBox, OddLevelsDrawNoGlow) {
    for (const auto& id : allThemeIDs()) {
        ThemeScope theme(id);
        WidgetHarness h({140, 100});
        auto box = h.add(SpeakerBox::create("L"), {10, 10});
        box->setFrameSize({100, 70});
        const auto quiet = h.render();
        // NaN, infinity and 0.03 must each leave the render identical to the unlit one, with a
        // largest difference of 0.
        for (double odd : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 0.03}) {
            box->setLevel(odd);
            EXPECT_EQ(largestDifference(quiet, h.render()), 0) << id << " " << odd;
        }
        box->setLevel(0.8);
        // A real level of 0.8 must change more than 100 pixels by more than 4 per channel.
        EXPECT_GT(pixelsDiffering(quiet, h.render(), 4), 100) << id;
    }
}

}  // namespace
