/*
 * Tests the built-in theme palettes: their menu order and metadata, base colours and tokens,
 * derived colours, the rules that differ between light and dark themes, lookup by name including
 * retired ids, clones that swap the kit, the recipe builder, and desk accents. Colours set
 * directly are compared exactly, while mixed colours go through expectNear8Bit, which allows one
 * step per channel. kPaletteColorFields lets clone checks cover every colour without naming each
 * one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "PaletteFields.h"
#include "ZevroMonitorApp/Look/ColorHex.h"
#include "ZevroMonitorApp/Look/ThemePalette.h"
#include "ZevroMonitorApp/Look/ThemeStore.h"

using namespace zevro;
using platform::ui::Color;
using zevro::testing_support::kPaletteColorFields;

namespace {

// Throws rather than returning an empty value, so a mistyped id stops the test with a message
// naming it.
const ThemePalette& builtIn(std::string_view id) {
    for (const auto& p : ThemePalette::all())
        if (p.id == id) return p;
    throw std::runtime_error("no built-in theme " + std::string(id));
}

// Example colours of the look are given as rounded 8-bit values; a channel
// that sits on a half may round either way.
void expectNear8Bit(const Color& actual, std::uint32_t expected, const std::string& what) {
    // Compares red, green and blue as bytes and ignores alpha; for example 0x7F against 0x80
    // passes, but 0x7E against 0x80 fails.
    const std::uint32_t got = hexValue(actual);
    for (int shift : {16, 8, 0}) {
        const int a = static_cast<int>((got >> shift) & 0xFF), e = static_cast<int>((expected >> shift) & 0xFF);
        EXPECT_LE(std::abs(a - e), 1) << what << ": got " << std::hex << got << ", expected " << expected;
    }
}

TEST(ThemePalette, FourBuiltInThemesInMenuOrder) {
    const auto& all = ThemePalette::all();
    // all() is the menu order, so position matters as well as content.
    ASSERT_EQ(all.size(), 4u);
    const struct {
        const char* id;
        const char* name;
        ThemeMaterial material;
        const char* desk;
        bool tokens;
        bool dark;
    } expected[] = {
        {"fentolight", "FENTO Light", ThemeMaterial::flat, "desk-fentolight", false, false},
        {"noir", "Noir", ThemeMaterial::machined, "desk-noir", false, true},
        {"satin", "Satin Silver", ThemeMaterial::machined, "desk-silver", true, false},
        {"midnight-desk", "Riredavi Dazezu", ThemeMaterial::machined, "desk-midnight", false, true},
    };
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(all[i].id, expected[i].id);
        EXPECT_EQ(all[i].displayName, expected[i].name);
        EXPECT_EQ(all[i].material, expected[i].material);
        EXPECT_EQ(all[i].desk, std::optional<std::string>(expected[i].desk));
        // No built-in palette binds a render kit, and only satin carries screen and metal tokens.
        EXPECT_FALSE(all[i].renderKit.has_value());
        EXPECT_EQ(all[i].screen.has_value(), expected[i].tokens);
        EXPECT_EQ(all[i].metal.has_value(), expected[i].tokens);
        EXPECT_EQ(all[i].isDark, expected[i].dark);
    }
}

TEST(ThemePalette, BaseColoursAndTokens) {
    const struct {
        const char* id;
        std::uint32_t bg, surface, soft, coral, coralInk, coralDark, ink, muted, line;
    } rows[] = {
        {"fentolight", 0xFAF3EF, 0xFFFBF6, 0xF1E7DF, 0x7A5C00, 0xFFFFFF, 0x5E4700, 0x1B1D22, 0x6F665D, 0x1B1D22},
        {"noir", 0x17191A, 0x1D2021, 0x101112, 0xD4AF5F, 0x14100A, 0xE8C87D, 0xCFC9B8, 0x8A8168, 0x0A0B0C},
        {"midnight-desk", 0x17191A, 0x1D2021, 0x101112, 0xD4AF5F, 0x14100A, 0xE8C87D, 0xCFC9B8, 0x8A8168, 0x0A0B0C},
        {"satin", 0xC8CED1, 0xDEE2E3, 0xC2C9CC, 0x76551F, 0xF6F1E4, 0x5A4016, 0x242B2F, 0x505B61, 0x8A959A},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        const ThemePalette& p = builtIn(r.id);
        EXPECT_EQ(p.bg, colorFromHex(r.bg));
        EXPECT_EQ(p.surface, colorFromHex(r.surface));
        EXPECT_EQ(p.soft, colorFromHex(r.soft));
        EXPECT_EQ(p.coral, colorFromHex(r.coral));
        EXPECT_EQ(p.coralInk, colorFromHex(r.coralInk));
        EXPECT_EQ(p.coralDark, colorFromHex(r.coralDark));
        EXPECT_EQ(p.ink, colorFromHex(r.ink));
        EXPECT_EQ(p.muted, colorFromHex(r.muted));
        // line is compared on RGB only because its alpha varies between themes, 0.12 on fentolight
        // and 1 on noir; the alphas are checked just below.
        EXPECT_EQ(hexValue(p.line), r.line);
    }
    EXPECT_EQ(builtIn("fentolight").line.alpha(), 0.12);
    EXPECT_EQ(builtIn("noir").line.alpha(), 1.0);

    const ThemePalette& satin = builtIn("satin");
    ASSERT_TRUE(satin.screen && satin.metal);
    EXPECT_EQ(*satin.screen, (ScreenTokens{colorFromHex(0x14191C), colorFromHex(0xEDF0E8), colorFromHex(0x9AA3A6),
                                           colorFromHex(0xE6B85C), colorFromHex(0xFF9A33)}));
    EXPECT_EQ(*satin.metal, (MetalTokens{colorFromHex(0xEDF0EF), colorFromHex(0xB3BBBF), colorFromHex(0xB8C2C6),
                                         colorFromHex(0x93A0A5), colorFromHex(0xCED5D7)}));
}

TEST(ThemePalette, DerivedExamplesWithinOneStep) {
    const ThemePalette& light = builtIn("fentolight");
    const ThemePalette& noir = builtIn("noir");
    expectNear8Bit(light.tileSelectedBg, 0xEFE8D8, "fentolight tileSelectedBg");
    expectNear8Bit(light.roomBg, 0xF5EDE7, "fentolight roomBg");
    expectNear8Bit(noir.meterTrack, 0x0E0F10, "noir meterTrack");
    expectNear8Bit(noir.tileSelectedBg, 0x333128, "noir tileSelectedBg");
    expectNear8Bit(noir.roomBg, 0x141516, "noir roomBg");
    expectNear8Bit(noir.speakerLfeBg, 0x302B1A, "noir speakerLfeBg");
    expectNear8Bit(noir.speakerLfeBorder, 0x584A24, "noir speakerLfeBorder");
    // These derived mixes stay fully opaque.
    for (const Color& c : {light.tileSelectedBg, light.roomBg, noir.meterTrack, noir.speakerLfeBg})
        EXPECT_EQ(c.alpha(), 1.0);
}

TEST(ThemePalette, LightAndDarkRules) {
    const ThemePalette& light = builtIn("fentolight");
    const ThemePalette& dark = builtIn("noir");
    // Fields that follow base colours on light themes.
    EXPECT_EQ(light.meterTrack, light.ink.withAlpha(0.1));
    EXPECT_EQ(light.speakerDefaultBg, light.soft);
    EXPECT_EQ(light.speakerDefaultBorder, light.line);
    EXPECT_EQ(light.speakerDefaultText, light.ink);
    EXPECT_EQ(light.speakerTopText, light.ink);
    EXPECT_EQ(light.speakerLfeBg, light.soft);
    EXPECT_EQ(light.speakerLfeBorder, light.line);
    EXPECT_EQ(light.cyanText, Color::white());
    EXPECT_EQ(hexValue(light.warn), 0xA85200u);
    EXPECT_EQ(hexValue(light.spkFrontGlow), 0x0096C8u);
    // The same fields on a dark theme.
    EXPECT_EQ(hexValue(dark.speakerDefaultBg), 0x2B3644u);
    EXPECT_EQ(hexValue(dark.speakerDefaultBorder), 0x3D4B5Cu);
    EXPECT_EQ(hexValue(dark.speakerDefaultText), 0xCFE3F0u);
    EXPECT_EQ(dark.speakerTopText, dark.muted);
    EXPECT_EQ(hexValue(dark.cyanText), 0x062033u);
    EXPECT_EQ(hexValue(dark.warn), 0xFF8A1Fu);
    EXPECT_EQ(hexValue(dark.spkFrontGlow), 0x5ACDFFu);
    EXPECT_EQ(hexValue(dark.spkLfeText), 0x4A3600u);
    // Rules shared by both.
    for (const ThemePalette* p : {&light, &dark}) {
        SCOPED_TRACE(p->id);
        EXPECT_EQ(p->roomGrid, p->line);
        EXPECT_EQ(p->cueInactiveText, p->muted.withAlpha(0.6));
        EXPECT_EQ(p->speakerTopBg, p->soft);
        EXPECT_EQ(p->speakerTopBorder, p->line);
        EXPECT_EQ(p->speakerLfeText, p->ink);
        EXPECT_EQ(hexValue(p->cyan), 0x00A7C8u);
        EXPECT_EQ(hexValue(p->spkMuteBg), 0xE74C3Cu);
        EXPECT_EQ(p->spkSoloText, Color::white());
    }
}

TEST(ThemePalette, MidnightDeskIsNoirUnderAnotherNameAndKit) {
    ThemePalette midnight = builtIn("midnight-desk");
    const ThemePalette& noir = builtIn("noir");
    // The palettes differ, yet copying over only id, displayName and desk makes them equal, so
    // those three fields are the only differences.
    EXPECT_NE(midnight, noir);
    midnight.id = noir.id;
    midnight.displayName = noir.displayName;
    midnight.desk = noir.desk;
    EXPECT_EQ(midnight, noir);
}

TEST(ThemePalette, LookupIgnoresCaseAndFollowsRetiredIds) {
    const struct {
        const char* query;
        const char* id;  // null: no palette
    } cases[] = {
        {"noir", "noir"},           {"Noir", "noir"},         {"NOIR-STUDIO", "noir"},
        {"DARK", "midnight-desk"},  {"silver-desk", "satin"}, {"Apple", "fentolight"},
        {"midnight-desk", "midnight-desk"}, {"definitely-not-a-theme", nullptr}, {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto p = ThemePalette::named(c.query);
        ASSERT_EQ(p.has_value(), c.id != nullptr);
        if (p) {
            EXPECT_EQ(p->id, c.id);
        }
    }
    // Only retired ids are mapped: "Noir" is a current id in another case and comes back
    // unchanged, as does an unknown id.
    EXPECT_EQ(ThemeStore::canonicalThemeID("Noir"), "Noir");
    EXPECT_EQ(ThemeStore::canonicalThemeID("NOIR-STUDIO"), "noir");
    EXPECT_EQ(ThemeStore::canonicalThemeID("definitely-not-a-theme"), "definitely-not-a-theme");
    // These counts fix the size of the retired-id and retired-accent tables.
    EXPECT_EQ(ThemeStore::retiredThemeIDs().size(), 11u);
    EXPECT_EQ(ThemeStore::retiredThemeAccents().size(), 3u);
}

TEST(ThemePalette, ClonesKeepTheColoursAndSwapTheKit) {
    const ThemePalette& satin = builtIn("satin");
    const ThemePalette desk = ThemePalette::cloneForDeskKit(satin, "satin-x", "Satin X", "desk-x");
    // Making a studio clone of a desk clone clears desk and sets renderKit, while colours, tokens
    // and material still come from satin.
    const ThemePalette studio = ThemePalette::cloneForStudioKit(desk, "satin-studio-x", "Satin Studio", "kit-x");
    EXPECT_EQ(desk.id, "satin-x");
    EXPECT_EQ(desk.displayName, "Satin X");
    EXPECT_EQ(desk.desk, std::optional<std::string>("desk-x"));
    EXPECT_FALSE(desk.renderKit);
    EXPECT_EQ(studio.renderKit, std::optional<std::string>("kit-x"));
    EXPECT_FALSE(studio.desk);
    // Each pair gives a field's name and a pointer to it, so every colour is compared and a
    // mismatch prints the field's name.
    for (const auto& [name, field] : kPaletteColorFields) {
        EXPECT_EQ(desk.*field, satin.*field) << name;
        EXPECT_EQ(studio.*field, satin.*field) << name;
    }
    EXPECT_EQ(studio.metal, satin.metal);
    EXPECT_EQ(studio.screen, satin.screen);
    EXPECT_EQ(studio.material, satin.material);
}

TEST(ThemePalette, BuilderDerivesFromTheBaseColours) {
    // A builder call with a dark background derives the dark rules from it.
    ThemeRecipe recipe = builtIn("satin").recipe();
    // A 0x20 background makes the theme dark. meterTrack is then the background scaled by 0.6, and
    // the expected 0x573838 fits about one-eighth coral mixed into the 0x40 surface.
    recipe.bg = colorFromHex(0x202020);
    recipe.surface = colorFromHex(0x404040);
    recipe.coral = colorFromHex(0xFF0000);
    const ThemePalette p = ThemePalette::make(recipe);
    EXPECT_TRUE(p.isDark);
    EXPECT_EQ(p.meterTrack, Color::srgb(0x20 / 255.0 * 0.6, 0x20 / 255.0 * 0.6, 0x20 / 255.0 * 0.6));
    expectNear8Bit(p.tileSelectedBg, 0x573838, "mix of coral and surface");
    EXPECT_EQ(p.recipe().bg, recipe.bg);
    EXPECT_EQ(p.metal, recipe.metal);
}

// Applying an accent changes exactly coral, coralInk, coralDark and tileSelectedBg.
void expectOnlyAccentFieldsChanged(const ThemePalette& before, const ThemePalette& after) {
    // Copies the old palette and overwrites only the four accent fields from the new one, so
    // equality proves nothing else changed.
    ThemePalette expected = before;
    expected.coral = after.coral;
    expected.coralInk = after.coralInk;
    expected.coralDark = after.coralDark;
    expected.tileSelectedBg = after.tileSelectedBg;
    EXPECT_EQ(after, expected);
}

TEST(DeskAccent, ApplyingRecoloursTheAccentFields) {
    const ThemePalette& light = builtIn("fentolight");
    // On a light theme the accent uses its light lamp (blue 0x1F4FBF) with white ink; on noir,
    // teal uses its dark lamp 0x2DD4BF with the lamp ink 0x0B0F14.
    const ThemePalette blue = light.applying(DeskAccent::blue);
    EXPECT_EQ(hexValue(blue.coral), 0x1F4FBFu);
    EXPECT_EQ(blue.coralInk, Color::white());
    expectNear8Bit(blue.coralDark, 0x183E95, "blue coralDark");
    expectNear8Bit(blue.tileSelectedBg, 0xE4E6EF, "blue tileSelectedBg");
    expectOnlyAccentFieldsChanged(light, blue);

    const ThemePalette& noir = builtIn("noir");
    const ThemePalette teal = noir.applying(DeskAccent::teal);
    EXPECT_EQ(hexValue(teal.coral), 0x2DD4BFu);
    EXPECT_EQ(hexValue(teal.coralInk), 0x0B0F14u);
    expectNear8Bit(teal.coralDark, 0x62DFCF, "teal coralDark");
    expectNear8Bit(teal.tileSelectedBg, 0x1F3634, "teal tileSelectedBg");
    expectOnlyAccentFieldsChanged(noir, teal);

    // A light machined theme takes the light lamps and white ink.
    const ThemePalette satinViolet = builtIn("satin").applying(DeskAccent::violet);
    EXPECT_EQ(hexValue(satinViolet.coral), 0x6C27D8u);
    EXPECT_EQ(satinViolet.coralInk, Color::white());
}

TEST(DeskAccent, DefaultChangesNothingAndAccentsReplaceEachOther) {
    for (const auto& p : ThemePalette::all()) {
        SCOPED_TRACE(p.id);
        // Applying default to a palette returns it unchanged.
        EXPECT_EQ(p.applying(DeskAccent::default_), p);
        const ThemePalette violet = p.applying(DeskAccent::violet);
        EXPECT_EQ(violet.applying(DeskAccent::default_), violet);
        // Green over violet equals green over the original, so an accent fully replaces the
        // previous one rather than blending with it.
        EXPECT_EQ(violet.applying(DeskAccent::green), p.applying(DeskAccent::green));
    }
}

TEST(DeskAccent, VocabularyTitlesAndLamps) {
    const struct {
        DeskAccent accent;
        const char* raw;
        const char* title;
        std::uint32_t dark, light;  // 0: none
    } rows[] = {
        {DeskAccent::default_, "default", "Studio", 0, 0},
        {DeskAccent::blue, "blue", "Blue", 0x5AA0FF, 0x1F4FBF},
        {DeskAccent::green, "green", "Green", 0x4ADE80, 0x156433},
        {DeskAccent::teal, "teal", "Teal", 0x2DD4BF, 0x115E59},
        {DeskAccent::violet, "violet", "Violet", 0xB794F6, 0x6C27D8},
    };
    // The enum's case order must match the table's row order.
    const auto all = platform::allCases<DeskAccent>();
    ASSERT_EQ(all.size(), 5u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& r = rows[i];
        EXPECT_EQ(all[i], r.accent);
        EXPECT_EQ(platform::toString(r.accent), r.raw);
        EXPECT_EQ(platform::fromString<DeskAccent>(r.raw), r.accent);
        EXPECT_EQ(title(r.accent), r.title);
        EXPECT_EQ(onDark(r.accent).has_value(), r.dark != 0);
        EXPECT_EQ(onLight(r.accent).has_value(), r.light != 0);
        if (r.dark) {
            EXPECT_EQ(hexValue(*onDark(r.accent)), r.dark);
        }
        if (r.light) {
            EXPECT_EQ(hexValue(*onLight(r.accent)), r.light);
        }
    }
    // String parsing is case-sensitive: only the raw form "blue" maps to the enum, not the title
    // "Blue".
    EXPECT_FALSE(platform::fromString<DeskAccent>("Blue"));
    EXPECT_EQ(hexValue(inkOnLamp()), 0x0B0F14u);
}

}  // namespace
