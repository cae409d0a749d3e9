/*
 * Renders a grid of every widget in six interaction states for each theme, accent and scale. Each
 * grid is written as a PNG in sheetFolder() and then read back. rows() gives one factory per
 * widget so that each cell gets a fresh view. apply() puts the view into a state through whichever
 * control, toggle, popup or field setters it finds by dynamic_cast, and paste() copies each cell's
 * pixels into the sheet at its column and row. Every cell must differ from an empty render, and
 * interactive controls must look different when disabled and when focused.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ZevroMonitorApp/Look/LookRendering.h"
#include "WidgetHarness.h"
#include "ZevroMonitorApp/Look/Widgets/Badge.h"
#include "ZevroMonitorApp/Look/Widgets/Card.h"
#include "ZevroMonitorApp/Look/Widgets/CueChips.h"
#include "ZevroMonitorApp/Look/Widgets/Eyebrow.h"
#include "ZevroMonitorApp/Look/Widgets/FakePopupView.h"
#include "ZevroMonitorApp/Look/Widgets/LayoutBadge.h"
#include "ZevroMonitorApp/Look/Widgets/PillButton.h"
#include "ZevroMonitorApp/Look/Widgets/PillToggle.h"
#include "ZevroMonitorApp/Look/Widgets/SpatialIconBadge.h"
#include "ZevroMonitorApp/Look/Widgets/SquareToggle.h"
#include "ZevroMonitorApp/Look/Widgets/TileBase.h"
#include "ZevroMonitorApp/Look/Widgets/ValueField.h"

using namespace zevro;
using namespace zevro::testing_support;
using platform::ui::Bitmap;
using platform::ui::Rect;
using platform::ui::Size;
using platform::ui::View;

namespace {

// Each cell is one widget in one state, rendered in its own key window.
enum class State { normal, hover, pressed, on, disabled, focused };
// This order fixes the sheet's columns and the cell indices used below: 0 is normal, 4 disabled
// and 5 focused.
constexpr State kStates[] = {State::normal, State::hover, State::pressed, State::on, State::disabled, State::focused};
// Each cell is 150 × 48 points, so every state column is 150 × scale pixels wide and every widget
// row is 48 × scale pixels tall.
constexpr Size kCell{150, 48};

struct Row {
    const char* name;
    // The factory is called once for each cell, so no view is shared between harnesses.
    std::function<std::shared_ptr<View>()> make;
};

std::vector<Row> rows() {
    std::vector<Row> r;
    const char* names[] = {"Gray", "Coral", "Fill", "Cyan", "Warn", "Alert"};
    // Each index s is cast to PillButton::Style s, so these row labels match the styles only while
    // the enum's first six values keep this order.
    for (int s = 0; s < 6; ++s)
        r.push_back({names[s], [s, names] {
                         auto b = PillButton::create(names[s], static_cast<PillButton::Style>(s));
                         b->sizeToFit();
                         return b;
                     }});
    r.push_back({"Key", [] {
                     auto b = PillButton::create("Primary", PillButton::Style::outlineCoral);
                     b->setProminence(PillButton::Prominence::primary);
                     b->sizeToFit();
                     return b;
                 }});
    r.push_back({"Square", [] { return SquareToggle::create("S"); }});
    r.push_back({"Switch", [] { return PillToggle::create(); }});
    r.push_back({"Popup", [] {
                     auto v = FakePopupView::create("Scenes");
                     v->sizeToFit();
                     return v;
                 }});
    r.push_back({"PopupCoral", [] {
                     auto v = FakePopupView::create("Clock", true);
                     v->sizeToFit();
                     return v;
                 }});
    r.push_back({"Value", [] { return ValueField::create(-3.5, -24, 12, 0.1, 1, "dB"); }});
    // This row puts a cue chip row, a layout badge and a spatial icon on a 130 × 40 tile with
    // colour index 2, so they are drawn over a coloured backdrop.
    r.push_back({"Tile", [] {
                     auto t = std::make_shared<TileBase>(Rect(0, 0, 130, 40));
                     t->setColorIndex(2);
                     auto chips = CueChips::create({true, false, true, false});
                     chips->automaticallyAdjustsContrast = true;
                     chips->setFrameOrigin({6, 20});
                     t->addSubview(chips);
                     auto layout = LayoutBadge::create("7.1.4");
                     layout->sizeToFit();
                     layout->setFrameOrigin({6, 3});
                     t->addSubview(layout);
                     auto spatial = SpatialIconBadge::create(SpatialIconBadge::Style::room);
                     spatial->setFrameOrigin({106, 4});
                     t->addSubview(spatial);
                     return t;
                 }});
    r.push_back({"Card", [] {
                     auto c = Card::create();
                     c->setFrameSize({130, 40});
                     auto eyebrow = Eyebrow::create("Sources");
                     eyebrow->sizeToFit();
                     eyebrow->setFrameOrigin({8, 6});
                     c->addSubview(eyebrow);
                     auto badge = Badge::create("CUE A");
                     badge->sizeToFit();
                     badge->setFrameOrigin({80, 12});
                     c->addSubview(badge);
                     return c;
                 }});
    return r;
}

// A state that a view does not support leaves it as it is in the normal cell. Hover also selects a
// tile, and focus makes the control first responder of its cell's window.
void apply(View& view, State state, WidgetHarness& h) {
    auto* control = dynamic_cast<AccessibleControl*>(&view);
    switch (state) {
        case State::normal: break;
        case State::hover:
            if (control) control->setHovered(true);
            if (auto* tile = dynamic_cast<TileBase*>(&view)) tile->setSelected(true);
            break;
        case State::pressed:
            if (control) {
                control->setHovered(true);
                control->setPressed(true);
            }
            break;
        case State::on:
            if (auto* b = dynamic_cast<PillButton*>(&view)) b->setOn(true);
            if (auto* t = dynamic_cast<SquareToggle*>(&view)) t->setOn(true);
            if (auto* t = dynamic_cast<PillToggle*>(&view)) t->setOn(true);
            if (auto* p = dynamic_cast<FakePopupView*>(&view)) p->setTitle("Choose clock device \u25BE");
            if (auto* f = dynamic_cast<ValueField*>(&view)) f->setValue(12);
            break;
        case State::disabled:
            if (auto* b = dynamic_cast<PillButton*>(&view)) b->setEnabled(false);
            if (auto* t = dynamic_cast<SquareToggle*>(&view)) t->setEnabled(false);
            if (auto* p = dynamic_cast<FakePopupView*>(&view)) p->setEnabled(false);
            if (auto* f = dynamic_cast<ValueField*>(&view)) f->setEnabled(false);
            break;
        case State::focused:
            if (control) h.window->makeFirstResponder(control);
            break;
    }
}

// Copies pixel by pixel from the cell's origin. The sheet is sized so that every cell fits.
void paste(Bitmap& sheet, const Bitmap& cell, int x0, int y0) {
    for (int y = 0; y < cell.pixelHeight(); ++y)
        for (int x = 0; x < cell.pixelWidth(); ++x) sheet.setPixel(x0 + x, y0 + y, *cell.pixelAt(x, y));
}

TEST(WidgetContactSheet, EveryWidgetAndStateInEveryThemeAccentAndScale) {
    const auto folder = sheetFolder();
    std::filesystem::create_directories(folder);
    const auto all = rows();
    for (const auto& id : allThemeIDs()) {
        for (auto accent : kAccents) {
            for (double scale : {1.0, 2.0}) {
                // Accents only recolour: their sheets are kept at scale 1.
                if (accent != DeskAccent::default_ && scale != 1) continue;
                ThemeScope theme(id, accent);
                // cw and ch are the cell size in pixels. With 14 rows and 6 states, a 1× sheet is
                // 900 × 672 pixels and a 2× sheet is 1800 × 1344.
                const int cw = static_cast<int>(kCell.width * scale), ch = static_cast<int>(kCell.height * scale);
                // An empty harness with the theme background gives the blank image that each cell
                // is compared against, with a tolerance of 3.
                WidgetHarness empty(kCell, scale);
                empty.window->backgroundColor = Theme::current().bg;
                const Bitmap blank = empty.render();
                Bitmap sheet(cw * static_cast<int>(std::size(kStates)), ch * static_cast<int>(all.size()), scale);
                for (std::size_t r = 0; r < all.size(); ++r) {
                    std::vector<Bitmap> cells;
                    for (std::size_t s = 0; s < std::size(kStates); ++s) {
                        WidgetHarness h(kCell, scale);
                        h.window->backgroundColor = Theme::current().bg;
                        // Each view is placed at (10, 4) in its own harness.
                        auto view = h.add(all[r].make(), {10, 4});
                        apply(*view, kStates[s], h);
                        cells.push_back(h.render());
                        EXPECT_GT(pixelsDiffering(cells.back(), blank, 3), 0)
                            << all[r].name << " draws something";
                        paste(sheet, cells.back(), cw * static_cast<int>(s), ch * static_cast<int>(r));
                    }
                    // The states of an interactive control are told apart.
                    if (dynamic_cast<AccessibleControl*>(all[r].make().get())) {
                        EXPECT_GT(pixelsDiffering(cells[0], cells[4], 3), 0) << id << " " << all[r].name << " disabled";
                        EXPECT_GT(pixelsDiffering(cells[0], cells[5], 3), 0) << id << " " << all[r].name << " focused";
                    }
                }
                // The file name joins the theme id, the accent name and the scale, ending in
                // @1x.png or @2x.png; only the default accent gets a 2× sheet.
                const std::string name = id + "-" + std::string(platform::toString(accent)) + "@" +
                                         std::to_string(static_cast<int>(scale)) + "x.png";
                ASSERT_TRUE(sheet.writePNG(folder / name)) << (folder / name);
                // Reading the file back and comparing its width checks that the PNG was written.
                const auto back = Bitmap::readPNG(folder / name);
                ASSERT_TRUE(back.has_value());
                EXPECT_EQ(back->pixelWidth(), sheet.pixelWidth());
            }
        }
    }
    std::printf("contact sheets in %s\n", folder.c_str());
}

}  // namespace
