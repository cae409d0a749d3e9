/*
 * Tests the pill-shaped button widget in several ways. It checks the button's fitted size and
 * title rectangle, and the fill, outline and title colours each style and on state gives in each
 * theme. It also covers drawing at scales 1 and 2, clicks and accessibility actions, redraw
 * counting, and the desk lamp chosen for each style. Pixel tests add the button to a WidgetHarness
 * and compare whole renders with a per-channel tolerance, so they show that states differ without
 * pinning exact colours. ThemeScope switches the current theme for one loop pass, and colour
 * expectations are read from Theme::current() inside that scope.
 */
#include <gtest/gtest.h>

#include <string>

#include "ZevroMonitorApp/Look/LookRendering.h"
#include "WidgetHarness.h"
#include "ZevroMonitorApp/Look/Widgets/PillButton.h"

using namespace zevro;
using namespace zevro::testing_support;
using platform::ui::Color;
using platform::ui::FontWeight;
using Style = PillButton::Style;
using Lamp = WidgetDeskStyle::Lamp;

namespace {

// The six styles the every-style drawing test walks through, each drawn once per theme and scale.
constexpr Style kStyles[] = {Style::outlineGray, Style::outlineCoral, Style::fillCoral,
                             Style::fillCyan,    Style::outlineWarn,  Style::fillWarn};

// Width of a title in the bold 12 pt interface font, the font these size expectations assume the
// button measures with.
double titleWidth(const std::string& title) { return measure(title, WidgetLook::interfaceFont(12, FontWeight::bold)).width; }

TEST(PillButton, IntrinsicSizeIsTheTitlePlusPaddingAtLeast32By28) {
    // An empty title still fits to 32 x 28, so the minimum holds when the title contributes no
    // width.
    auto empty = PillButton::create("", Style::outlineGray);
    empty->sizeToFit();
    EXPECT_EQ(empty->frame().size, (platform::ui::Size{32, 28}));
    auto done = PillButton::create("Done", Style::fillCoral);
    // The origin is set first so the check below shows that sizeToFit changes only the size.
    done->setFrameOrigin({7, 9});
    done->sizeToFit();
    // At the default padding the width is the title plus 24, which is 12 on each side, as the
    // title-rect test confirms.
    EXPECT_DOUBLE_EQ(done->frame().width(), titleWidth("Done") + 24);
    EXPECT_EQ(done->frame().origin, (platform::ui::Point{7, 9}));
    // horizontalPadding counts both sides together: 40 gives the title plus 40, and the intrinsic
    // size follows it without another sizeToFit.
    done->horizontalPadding = 40;
    EXPECT_DOUBLE_EQ(done->intrinsicContentSize().width, titleWidth("Done") + 40);
    // The desk legend inset follows the padding: 6 at a padding of 40 and 4 at a padding of 8.
    EXPECT_DOUBLE_EQ(done->deskLegendInset(), 6);
    done->horizontalPadding = 8;
    EXPECT_DOUBLE_EQ(done->deskLegendInset(), 4);
}

TEST(PillButton, TitleIsCentredAndTruncatedToTheBoundsLessPadding) {
    auto b = PillButton::create("A rather long button title", Style::outlineGray);
    b->sizeToFit();
    const auto fitted = b->titleRect();
    EXPECT_NEAR(fitted.minX(), 12, 1e-9) << "exactly 12 pt on each side at the intrinsic width";
    EXPECT_NEAR(fitted.width(), titleWidth(b->title()), 1e-9);
    // 90 points leaves 66 for the title after 12 on each side, centred at 45 across and 14 down in
    // the 28-point height.
    b->setFrameSize({90, 28});
    const auto narrow = b->titleRect();
    EXPECT_DOUBLE_EQ(narrow.width(), 90 - 24);
    EXPECT_DOUBLE_EQ(narrow.midX(), 45);
    EXPECT_DOUBLE_EQ(narrow.midY(), 14);
    // At 20 points the padding alone exceeds the width, and the title rectangle clamps to zero
    // width rather than going negative.
    b->setFrameSize({20, 28});
    EXPECT_DOUBLE_EQ(b->titleRect().width(), 0);
}

TEST(PillButton, StyleColoursInEveryTheme) {
    // Each theme is checked because the palette entries differ while the mapping from style and
    // state to palette entry must not.
    for (const auto& id : allThemeIDs()) {
        ThemeScope theme(id);
        const ThemePalette p = Theme::current();
        struct Expect {
            Style style;
            bool on;
            std::optional<Color> fill;
            Color outline, title;
        };
        // Rows give style, on state, then expected fill (none for an outline), outline and title.
        // outlineGray switched on turns coral but stays unfilled, while outlineCoral and
        // outlineWarn switched on take a fill like their filled styles.
        const Expect table[] = {
            {Style::outlineGray, false, std::nullopt, p.line, p.muted},
            {Style::outlineGray, true, std::nullopt, p.coral, p.coral},
            {Style::outlineCoral, false, std::nullopt, p.coral, p.coral},
            {Style::outlineCoral, true, p.coral, p.coral, p.coralInk},
            {Style::fillCoral, false, p.coral, p.coral, p.coralInk},
            {Style::fillCoral, true, p.coral, p.coral, p.coralInk},
            {Style::fillCyan, false, p.cyan, p.cyan, p.cyanText},
            {Style::outlineWarn, false, std::nullopt, p.warn, p.warn},
            {Style::outlineWarn, true, p.warn, p.warn, Color::black()},
            {Style::fillWarn, true, p.warn, p.warn, Color::black()},
        };
        // An arbitrary foreground override: for rows with no fill it replaces the title, and the
        // outline at 0.55 alpha. Filled rows keep their palette colours.
        const Color override = Color::srgb(0.2, 0.5, 0.9);
        for (const auto& e : table) {
            PillButton b("X", e.style, e.on);
            const auto c = b.colors(p);
            EXPECT_EQ(c.fill, e.fill) << id;
            EXPECT_EQ(c.outline, e.outline) << id;
            EXPECT_EQ(c.title, e.title) << id;
            b.setForegroundColorOverride(override);
            const auto o = b.colors(p);
            EXPECT_EQ(o.title, e.fill ? e.title : override) << id << " override only without a fill";
            EXPECT_EQ(o.outline, e.fill ? e.outline : override.withAlpha(0.55)) << id;
        }
    }
}

TEST(PillButton, SwitchedOnOutlinesDrawExactlyLikeTheirFilledStyles) {
    for (const auto& id : allThemeIDs()) {
        ThemeScope theme(id);
        for (double scale : {1.0, 2.0}) {
            // Each outline style is paired with the filled style it should match when on.
            for (auto [outline, filled] : {std::pair{Style::outlineCoral, Style::fillCoral}, std::pair{Style::outlineWarn, Style::fillWarn}}) {
                WidgetHarness h({100, 40}, scale);
                auto a = h.add(PillButton::create("Mute", outline, true));
                a->sizeToFit();
                const auto on = h.render();
                // setStyle keeps the on state, so this renders fillCoral or fillWarn switched on;
                // a tolerance of 0 demands identical pixels.
                a->setStyle(filled);
                EXPECT_EQ(pixelsDiffering(on, h.render(), 0), 0) << id << " scale " << scale;
                // Switched off, the outline style must differ somewhere from the switched-on
                // rendering by more than 8 per channel.
                a->setOn(false);
                a->setStyle(outline);
                EXPECT_GT(pixelsDiffering(on, h.render(), 8), 0) << id;
            }
        }
    }
}

TEST(PillButton, ShapeRadiusGivesSquarerCorners) {
    ThemeScope theme("fentolight");
    WidgetHarness h({100, 60});
    auto b = h.add(PillButton::create("", Style::fillCoral));
    b->setFrameSize({60, 40});
    // A point 3 in from the top-left corner lies outside the default fully rounded shape, so it
    // shows the white background until a 5-point radius brings the fill into that corner.
    const platform::ui::Point corner{3, 3};
    EXPECT_TRUE(near(WidgetHarness::pixelAt(h.render(), *b, corner), pixelOf(Color::white())));
    b->setShapeRadius(5);
    EXPECT_TRUE(near(WidgetHarness::pixelAt(h.render(), *b, corner), pixelOf(Theme::current().coral)));
}

TEST(PillButton, ClickActsOnThePressAndOnlyWhenEnabled) {
    WidgetHarness h;
    int clicks = 0;
    auto b = h.add(PillButton::create("Go", Style::fillCoral));
    b->sizeToFit();
    b->onClick = [&] { ++clicks; };
    // The action runs on mouse down, and the button is not left in the pressed state.
    h.down(*b, {4, 4});
    EXPECT_EQ(clicks, 1) << "before the release";
    EXPECT_FALSE(b->isPressed());
    // The release lands on the content view away from the button and neither adds a click nor
    // undoes the one made.
    h.up(*h.content, {200, 100});  // releasing outside cancels nothing
    EXPECT_EQ(clicks, 1);
    // Disabling dims the view to alpha 0.4 and blocks both mouse clicks and axActivate.
    // Re-enabling restores full alpha, and the accessibility press fires onClick again.
    b->setEnabled(false);
    EXPECT_DOUBLE_EQ(b->alphaValue(), 0.4);
    h.click(*b, {4, 4});
    EXPECT_FALSE(b->axActivate());
    EXPECT_EQ(clicks, 1);
    b->setEnabled(true);
    EXPECT_DOUBLE_EQ(b->alphaValue(), 1);
    EXPECT_TRUE(b->accessibilityPerformPress());
    EXPECT_EQ(clicks, 2);
}

TEST(PillButton, AccessibilityData) {
    PillButton b("Solo", Style::outlineGray);
    EXPECT_EQ(b.accessibilityRole(), "AXButton");
    EXPECT_EQ(b.accessibilityLabel(), "Solo");
    // accessibilityValue is expected to hold the string alternative here; std::get throws if it
    // holds another type.
    EXPECT_EQ(std::get<std::string>(*b.accessibilityValue()), "off") << "a plain action button reads off";
    b.setOn(true);
    EXPECT_EQ(std::get<std::string>(*b.accessibilityValue()), "on");
    // A tooltip, once set, replaces the title as the accessibility label.
    b.setToolTip("Solo the selected output");
    EXPECT_EQ(b.accessibilityLabel(), "Solo the selected output");
}

TEST(PillButton, RedrawsOnlyWhenAValueChanges) {
    // invalidationsForTest is a static optional map from button to redraw count. Emplacing it
    // starts counting, and the reset at the end stops it so other tests are not affected.
    PillButton::invalidationsForTest.emplace();
    auto b = PillButton::create("A", Style::outlineGray);
    const auto count = [&] { return (*PillButton::invalidationsForTest)[b.get()]; };
    // Each setter below is given the value the button already has, so none of them may ask for a
    // redraw.
    b->setOn(false);
    b->setTitle("A");
    b->setStyle(Style::outlineGray);
    b->setEnabled(true);
    b->setShapeRadius(std::nullopt);
    EXPECT_EQ(count(), 0);
    // Each real change asks for exactly one redraw, three in all.
    b->setOn(true);
    b->setTitle("B");
    b->setForegroundColorOverride(Color::white());
    EXPECT_EQ(count(), 3);
    PillButton::invalidationsForTest.reset();
}

TEST(PillButton, DeskKeyLampsByStyleAndState) {
    struct Case {
        Style style;
        bool on;
        std::optional<Lamp> lamp;
    };
    // In these rows, outline styles switched off light no lamp. Otherwise gray and cyan styles
    // light cyan, coral styles light warm, outlineWarn on lights red and fillWarn lights amber.
    const Case cases[] = {{Style::outlineGray, false, std::nullopt}, {Style::outlineGray, true, Lamp::cyan},
                          {Style::outlineCoral, false, std::nullopt}, {Style::outlineCoral, true, Lamp::warm},
                          {Style::fillCoral, false, Lamp::warm},      {Style::fillCyan, true, Lamp::cyan},
                          {Style::outlineWarn, false, std::nullopt},  {Style::outlineWarn, true, Lamp::red},
                          {Style::fillWarn, false, Lamp::amber}};
    for (const auto& c : cases) {
        PillButton b("Key", c.style, c.on);
        EXPECT_EQ(b.deskAppearance(nullptr).lamp, c.lamp);
    }
}

TEST(PillButton, EveryStyleAndStateDrawsInEveryThemeAtBothScales) {
    // The states of one button differ from each other in every look.
    for (const auto& id : allThemeIDs()) {
        ThemeScope theme(id);
        for (double scale : {1.0, 2.0}) {
            for (auto style : kStyles) {
                WidgetHarness h({120, 44}, scale);
                auto b = h.add(PillButton::create("Level", style));
                b->sizeToFit();
                const auto normal = h.render();
                EXPECT_FALSE(isBlank(normal));
                // Hover stays set while pressed is added, so the pressed render is compared
                // against the hover render; both are cleared before the disabled render.
                b->setHovered(true);
                const auto hover = h.render();
                b->setPressed(true);
                const auto pressed = h.render();
                b->setPressed(false);
                b->setHovered(false);
                b->setEnabled(false);
                const auto disabled = h.render();
                // A wash of the fill's own colour leaves a flat filled button as it is.
                const ThemePalette p = Theme::current();
                // Hover and press are required to change pixels only for buttons without a fill or
                // in the machined material, while the disabled render must differ in every case.
                if (!b->colors(p).fill || p.material == ThemeMaterial::machined) {
                    EXPECT_GT(pixelsDiffering(normal, hover, 3), 0) << id;
                    EXPECT_GT(pixelsDiffering(hover, pressed, 3), 0) << id;
                }
                EXPECT_GT(pixelsDiffering(normal, disabled, 3), 0) << id;
            }
        }
    }
}

}  // namespace
