/*
 * Checks Card and Eyebrow. The Card test renders in each theme at 1× and 2× and captures the
 * card's draw through LayoutRecorder. It then separates flat themes, where the fill follows
 * bgColor, from material themes, where a metal face ignores it. The Eyebrow tests read back the
 * attributed string to check upper-casing, kerning, font, colour and alignment. They also check
 * that setText with unchanged arguments does not restyle until the text is cleared.
 */
#include <gtest/gtest.h>

#include "ZevroMonitorApp/Look/LookRendering.h"
#include "WidgetHarness.h"
#include "ZevroMonitorApp/Look/LayoutRecorder.h"
#include "ZevroMonitorApp/Look/Widgets/Card.h"
#include "ZevroMonitorApp/Look/Widgets/Eyebrow.h"
#include "ZevroMonitorApp/Look/Widgets/WidgetLook.h"

using namespace zevro;
using namespace zevro::testing_support;
using platform::ui::Color;
using platform::ui::ParagraphStyle;
using platform::ui::Rect;

namespace {

TEST(Card, FlatFillAndOutlineAndAMetalPanelOtherwise) {
    for (const auto& id : allThemeIDs()) {
        ThemeScope theme(id);
        const ThemePalette p = Theme::current();
        for (double scale : {1.0, 2.0}) {
            WidgetHarness h({160, 100}, scale);
            auto card = h.add(Card::create());
            card->setFrame(Rect(10, 10, 120, 70));
            EXPECT_EQ(card->bgColor(), p.surface);
            EXPECT_EQ(card->borderColor(), p.line);
            // LayoutRecorder is static state, so it is cleared and switched on only around this
            // one render. deviceHeight is set to the harness height in device pixels, 100 at 1×
            // and 200 at 2×. It is switched off afterwards so later renders record nothing.
            LayoutRecorder::entries.clear();
            LayoutRecorder::active = true;
            LayoutRecorder::deviceHeight = 100 * scale;
            const auto drawn = h.render();
            LayoutRecorder::active = false;
            ASSERT_EQ(LayoutRecorder::entries.size(), 1u) << id;
            const auto& e = LayoutRecorder::entries[0];
            EXPECT_EQ(e.kind, "card");
            EXPECT_EQ(e.owner, "Card");
            // The recorded width is in device pixels and one point less than the 120-point frame:
            // 119 at 1× and 238 at 2×. The radius of 6 is not scaled.
            EXPECT_DOUBLE_EQ(e.w, 119 * scale);
            EXPECT_DOUBLE_EQ(e.radius, 6);
            if (p.material == ThemeMaterial::flat) {
                // In a flat theme the centre shows the surface colour over the white window, and a
                // new bgColor appears there on the next render.
                EXPECT_TRUE(near(WidgetHarness::pixelAt(drawn, *card, {60, 35}), pixelOf(over(p.surface, Color::white()))));
                card->setBgColor(Color::srgb(0, 0.5, 0));
                EXPECT_TRUE(near(WidgetHarness::pixelAt(h.render(), *card, {60, 35}), pixelOf(Color::srgb(0, 0.5, 0))));
            } else {
                // A metal face, whatever colour the card was given.
                card->setBgColor(Color::srgb(0, 0.5, 0));
                EXPECT_EQ(pixelsDiffering(drawn, h.render(), 0), 0) << id;
                EXPECT_FALSE(near(WidgetHarness::pixelAt(drawn, *card, {60, 35}), pixelOf(Color::white())));
            }
        }
    }
}

TEST(Eyebrow, ShowsItsTitleUpperCasedAndLetterSpaced) {
    ThemeScope theme("fentolight");
    Eyebrow eyebrow("Sources · main", 11);
    EXPECT_EQ(eyebrow.stringValue(), "SOURCES · MAIN");
    EXPECT_EQ(eyebrow.lastTitle(), "Sources · main");
    const auto shown = eyebrow.attributedStringValue(Color::black());
    ASSERT_FALSE(shown.runs().empty());
    const auto& a = shown.runs().front().second;
    // The default kern is 0.18 of the point size, 1.98 for 11 points. setLetterSpacingPx replaces
    // it with an absolute value and keeps the font.
    EXPECT_DOUBLE_EQ(a.kern, 0.18 * 11);
    EXPECT_EQ(a.font, WidgetLook::interfaceFont(11, platform::ui::FontWeight::semibold));
    EXPECT_EQ(a.color, Theme::current().muted);
    EXPECT_FALSE(eyebrow.isEditable);
    eyebrow.setLetterSpacingPx(4.5);
    const auto spaced = eyebrow.attributedStringValue(Color::black()).runs().front().second;
    EXPECT_DOUBLE_EQ(spaced.kern, 4.5);
    EXPECT_EQ(spaced.paragraph.align, ParagraphStyle::Align::center);
    EXPECT_EQ(spaced.font, a.font);
}

TEST(Eyebrow, SameArgumentsLeaveTheLabelUntilItsTextIsCleared) {
    auto eyebrow = Eyebrow::create("Outputs", 10);
    // Reads the colour of the first run on each call, so it reflects the label's current styling.
    const auto colourOf = [&] { return eyebrow->attributedStringValue(Color::black()).runs().front().second.color; };
    Color first;
    {
        ThemeScope theme("fentolight");
        eyebrow->setText("Outputs", 12, ParagraphStyle::Align::left);
        first = *colourOf();
    }
    ThemeScope theme("noir");
    // The same text, size and alignment under another theme leave the fentolight colour in place.
    eyebrow->setText("Outputs", 12, ParagraphStyle::Align::left);
    EXPECT_EQ(colourOf(), first) << "untouched";
    // Clearing the string value makes the next setText restyle. The text then takes noir's muted
    // colour and is upper-cased again.
    eyebrow->setStringValue("");
    eyebrow->setText("Outputs", 12, ParagraphStyle::Align::left);
    EXPECT_EQ(colourOf(), Theme::current().muted);
    EXPECT_EQ(eyebrow->stringValue(), "OUTPUTS");
}

TEST(Eyebrow, OnAScreenItTakesTheScreenMuted) {
    ThemeScope theme("satin");
    Eyebrow eyebrow;
    // With onScreen set before setText, the colour comes from the theme's screen palette instead
    // of its main muted colour. satin must have a screen palette for this test.
    eyebrow.onScreen = true;
    eyebrow.setText("Level", 9, ParagraphStyle::Align::right);
    const auto a = eyebrow.attributedStringValue(Color::black()).runs().front().second;
    ASSERT_TRUE(Theme::current().screen.has_value());
    EXPECT_EQ(a.color, Theme::current().screen->muted);
    EXPECT_EQ(a.paragraph.align, ParagraphStyle::Align::right);
}

}  // namespace
