/*
 * Checks CueChips' hit testing, its chip colours against the palette and the tile below it, and
 * its drawing in each theme. Clicks toggle only the chip under the pointer and report through
 * onToggle. With automaticallyAdjustsContrast set, the inactive fill is composited over the soft
 * colour when the row stands alone, or over the parent tile's effective fill. The ink is then made
 * readable against that fill.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "ZevroMonitorApp/Look/LookRendering.h"
#include "WidgetHarness.h"
#include "ZevroMonitorApp/Look/Widgets/CueChips.h"
#include "ZevroMonitorApp/Look/Widgets/TileBase.h"

using namespace zevro;
using namespace zevro::testing_support;
using platform::ui::Color;
using platform::ui::Rect;

namespace {

TEST(CueChips, ClicksToggleTheChipUnderThePointerOnly) {
    WidgetHarness h;
    auto chips = h.add(CueChips::create({false, true, false}));
    // A row created with three states still lays out at 65 × 14, wide enough to include a fourth
    // chip, D.
    EXPECT_EQ(chips->frame().size, (platform::ui::Size{65, 14}));
    EXPECT_DOUBLE_EQ(chips->intrinsicContentSize().width, 65);
    std::vector<std::pair<int, bool>> toggles;
    chips->onToggle = [&](int i, bool on) { toggles.emplace_back(i, on); };
    h.click(*chips, {15, 7});  // the gap between A and B
    h.click(*chips, {60, 7});  // D, beyond the three entries
    EXPECT_TRUE(toggles.empty());
    // B was on and A was off, so these two clicks report (1, false) and then (0, true), leaving
    // the states on, off, off. The earlier clicks in the gap and on D changed nothing.
    h.click(*chips, {18, 7});
    h.click(*chips, {1, 1});
    EXPECT_EQ(toggles, (std::vector<std::pair<int, bool>>{{1, false}, {0, true}}));
    EXPECT_EQ(chips->chipsState(), (std::vector<bool>{true, false, false}));
    // presses counts the clicks that reach the harness content view, so zero means the row handled
    // all four.
    EXPECT_EQ(h.content->presses, 0) << "clicks on the row never reach the view below";
}

TEST(CueChips, ColoursFollowThePaletteAndAdaptToTheTileBelow) {
    for (const auto& id : allThemeIDs()) {
        ThemeScope theme(id);
        const ThemePalette p = Theme::current();
        auto chips = CueChips::create();
        EXPECT_EQ(chips->chipColors(true), std::make_pair(p.cyan, p.cyanText));
        EXPECT_EQ(chips->chipColors(false), std::make_pair(p.meterTrack, p.cueInactiveText));
        chips->automaticallyAdjustsContrast = true;
        const auto alone = chips->chipColors(false);
        EXPECT_EQ(alone.first, TileBase::compositedFill(p.meterTrack, p.soft)) << "without a tile the backdrop is soft";
        auto tile = std::make_shared<TileBase>(Rect(0, 0, 100, 60));
        tile->setColorIndex(2);
        tile->setSelected(true);
        // Adding the row to a selected tile with colour index 2 changes the backdrop used by the
        // next chipColors call, with no extra step.
        tile->addSubview(chips);
        const auto onTile = chips->chipColors(false);
        EXPECT_EQ(onTile.first, TileBase::compositedFill(p.meterTrack, tile->effectiveFill()));
        EXPECT_EQ(onTile.second, TileBase::readableInk(p.cueInactiveText, onTile.first));
    }
}

TEST(CueChips, FlatChipFillsAndMachinedKeysDraw) {
    for (const auto& id : allThemeIDs()) {
        ThemeScope theme(id);
        const ThemePalette p = Theme::current();
        for (double scale : {1.0, 2.0}) {
            WidgetHarness h({100, 40}, scale);
            auto chips = h.add(CueChips::create({true, false, false, false}));
            const auto drawn = h.render();
            EXPECT_FALSE(isBlank(drawn));
            // Exact fill checks run only in flat themes: x = 2 lands on chip A, which is on, and x
            // = 19 lands on chip B, which is off.
            if (p.material == ThemeMaterial::flat) {
                EXPECT_TRUE(near(WidgetHarness::pixelAt(drawn, *chips, {2, 7}), pixelOf(over(p.cyan, Color::white()))));
                EXPECT_TRUE(near(WidgetHarness::pixelAt(drawn, *chips, {19, 7}), pixelOf(over(p.meterTrack, Color::white()))));
            }
            // Turning A off must change at least one pixel beyond a tolerance of 8, in every
            // theme.
            chips->setChipsState({false, false, false, false});
            EXPECT_GT(pixelsDiffering(drawn, h.render(), 8), 0) << id;
        }
    }
}

}  // namespace
