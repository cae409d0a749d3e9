/*
 * Defines the built-in palettes as small recipes of hand-picked colours. `make` turns a recipe
 * into a full palette: it decides darkness from the background and derives every remaining token
 * from that. `all` builds the four-entry table once and gives each entry its desk kit id. Clones
 * and accent changes turn a palette back into a recipe with `recipe()`, edit it and run `make`
 * again.
 */
#include "ZevroMonitorApp/Look/ThemePalette.h"

#include <map>
#include <utility>

#include "ZevroMonitorApp/Look/ColorHex.h"
#include "ZevroMonitorApp/Look/ThemeStore.h"

namespace zevro {

using platform::ui::Color;

namespace {

Color hex(std::uint32_t value) { return colorFromHex(value); }

Color opaque(double r, double g, double b) { return Color::srgb(r, g, b, 1); }

// Per-channel mix of the red, green and blue of two colours, opaque.
Color mix(const Color& a, double wa, const Color& b, double wb) {
    // Alpha is ignored and the weights are not normalised; callers pass pairs that sum to 1, such
    // as 0.12 and 0.88.
    return opaque(wa * a.red() + wb * b.red(), wa * a.green() + wb * b.green(), wa * a.blue() + wb * b.blue());
}

// Blended towards `toward` by `fraction`; the colour itself when no blend can be made.
Color blendedOrSelf(const Color& color, double fraction, const Color& toward) {
    return color.blended(fraction, toward).value_or(color);
}

ThemeRecipe fentolightRecipe() {
    ThemeRecipe r;
    r.id = "fentolight";
    r.displayName = "FENTO Light";
    r.material = ThemeMaterial::flat;
    r.bg = hex(0xFAF3EF);
    r.surface = hex(0xFFFBF6);
    r.soft = hex(0xF1E7DF);
    r.coral = hex(0x7A5C00);
    r.coralInk = Color::white();
    r.coralDark = hex(0x5E4700);
    r.ink = hex(0x1B1D22);
    r.muted = hex(0x6F665D);
    // This is the only recipe line colour with partial alpha; it is ink at 12%.
    r.line = colorFromHex(0x1B1D22, 0.12);
    return r;
}

ThemeRecipe noirRecipe() {
    ThemeRecipe r;
    r.id = "noir";
    r.displayName = "Noir";
    r.material = ThemeMaterial::machined;
    r.bg = hex(0x17191A);
    r.surface = hex(0x1D2021);
    r.soft = hex(0x101112);
    r.coral = hex(0xD4AF5F);
    r.coralInk = hex(0x14100A);
    r.coralDark = hex(0xE8C87D);
    r.ink = hex(0xCFC9B8);
    r.muted = hex(0x8A8168);
    r.line = hex(0x0A0B0C);
    return r;
}

ThemeRecipe satinRecipe() {
    ThemeRecipe r;
    r.id = "satin";
    r.displayName = "Satin Silver";
    r.material = ThemeMaterial::machined;
    // Only this recipe sets screen and metal tokens; the other recipes leave them at their
    // defaults.
    r.screen = ScreenTokens{hex(0x14191C), hex(0xEDF0E8), hex(0x9AA3A6), hex(0xE6B85C), hex(0xFF9A33)};
    r.metal = MetalTokens{hex(0xEDF0EF), hex(0xB3BBBF), hex(0xB8C2C6), hex(0x93A0A5), hex(0xCED5D7)};
    r.bg = hex(0xC8CED1);
    r.surface = hex(0xDEE2E3);
    r.soft = hex(0xC2C9CC);
    r.coral = hex(0x76551F);
    r.coralInk = hex(0xF6F1E4);
    r.coralDark = hex(0x5A4016);
    r.ink = hex(0x242B2F);
    r.muted = hex(0x505B61);
    r.line = hex(0x8A959A);
    return r;
}

const std::map<std::string, std::string, std::less<>>& deskKitByTheme() {
    // `all()` copies these ids into each palette's `desk` after building, so this map wins over
    // any desk set in a recipe.
    static const std::map<std::string, std::string, std::less<>> map{
        {"fentolight", "desk-fentolight"},
        {"noir", "desk-noir"},
        {"satin", "desk-silver"},
        {"midnight-desk", "desk-midnight"},
    };
    return map;
}

}  // namespace

ThemePalette ThemePalette::make(const ThemeRecipe& recipe) {
    ThemePalette p;
    const Color& bg = recipe.bg;
    // Uses Rec. 601 luma of the background. For noir's 0x17191A: 0.299·0.090 + 0.587·0.098 +
    // 0.114·0.102 ≈ 0.096 < 0.5, so dark. Satin's 0xC8CED1 gives ≈ 0.80, so light.
    p.isDark = 0.299 * bg.red() + 0.587 * bg.green() + 0.114 * bg.blue() < 0.5;
    const bool dark = p.isDark;

    p.material = recipe.material;
    p.screen = recipe.screen;
    p.metal = recipe.metal;
    p.renderKit = recipe.renderKit;
    p.desk = recipe.desk;
    p.id = recipe.id;
    p.displayName = recipe.displayName;
    p.bg = recipe.bg;
    p.surface = recipe.surface;
    p.soft = recipe.soft;
    p.coral = recipe.coral;
    p.coralInk = recipe.coralInk;
    p.coralDark = recipe.coralDark;
    p.ink = recipe.ink;
    p.muted = recipe.muted;
    p.line = recipe.line;

    // Nothing from here on comes from the recipe; each token is a fixed colour, a choice on
    // `dark`, or derived from the recipe colours.
    const Color white = Color::white();
    p.cyan = hex(0x00A7C8);
    p.cyanText = dark ? hex(0x062033) : white;
    p.warn = dark ? hex(0xFF8A1F) : hex(0xA85200);
    p.green = hex(0x1F8A4C);
    // Dark themes darken the background to 60% per channel; light themes use ink at 10% alpha.
    p.meterTrack = dark ? opaque(bg.red() * 0.6, bg.green() * 0.6, bg.blue() * 0.6) : p.ink.withAlpha(0.1);
    p.tileSelectedBg = mix(p.coral, 0.12, p.surface, 0.88);
    p.roomBg = mix(p.bg, 0.5, p.soft, 0.5);
    p.roomGrid = p.line;
    p.cueInactiveText = p.muted.withAlpha(0.6);
    p.speakerDefaultBg = dark ? hex(0x2B3644) : p.soft;
    p.speakerDefaultBorder = dark ? hex(0x3D4B5C) : p.line;
    p.speakerDefaultText = dark ? hex(0xCFE3F0) : p.ink;
    p.speakerSelectedBg = hex(0x8EC6D8);
    p.speakerSelectedText = hex(0x0B1A22);
    p.spkFrontBg = dark ? hex(0xC6E1EE) : hex(0xCCE4F0);
    p.spkFrontText = hex(0x1A3A50);
    p.spkFrontGlow = dark ? hex(0x5ACDFF) : hex(0x0096C8);
    p.spkSideBg = hex(0xC4E8E0);
    p.spkSideText = hex(0x1A3C34);
    p.spkSideGlow = dark ? hex(0x46EBBE) : hex(0x00A88C);
    p.spkRearBg = hex(0xD8CEF0);
    p.spkRearText = hex(0x2E1E50);
    p.spkRearGlow = dark ? hex(0xB496FF) : hex(0x7D5FCD);
    p.spkTopBg = hex(0xE4DFD8);
    p.spkTopText = hex(0x3A3028);
    p.spkTopGlow = dark ? hex(0xFFE2AF) : hex(0xB08C5C);
    p.spkLfeBg = dark ? hex(0xF0E4B4) : hex(0xECDCAA);
    p.spkLfeText = dark ? hex(0x4A3600) : hex(0x7A5000);
    p.spkLfeGlow = dark ? hex(0xFFD65C) : hex(0xC8A03C);
    p.spkSoloBg = hex(0x00A7C8);
    p.spkSoloText = white;
    p.spkSoloGlow = hex(0x00C8F0);
    p.spkMuteBg = hex(0xE74C3C);
    p.spkMuteText = white;
    p.spkMuteGlow = hex(0xE74C3C);
    p.speakerTopBg = p.soft;
    p.speakerTopBorder = p.line;
    p.speakerTopText = dark ? p.muted : p.ink;
    // Only dark themes tint the LFE fill and border, toward fixed warm colours; light themes reuse
    // soft and line.
    p.speakerLfeBg = dark ? blendedOrSelf(p.soft, 0.35, hex(0x6B5A2A)) : p.soft;
    p.speakerLfeBorder = dark ? blendedOrSelf(p.line, 0.5, hex(0xA68A3D)) : p.line;
    p.speakerLfeText = p.ink;
    return p;
}

// This is positional aggregate initialisation, so the order must follow ThemeRecipe's members.
// Only inputs are carried over; `make` recomputes every derived token.
ThemeRecipe ThemePalette::recipe() const {
    return ThemeRecipe{id,      displayName, material, screen, metal, renderKit, desk, bg,    surface,
                       soft,    coral,       coralInk, coralDark, ink, muted,     line};
}

const std::vector<ThemePalette>& ThemePalette::all() {
    static const std::vector<ThemePalette> table = [] {
        // midnight-desk is a clone of a second build of the noir values.
        const ThemePalette noirSource = make(noirRecipe());
        // Fentolight comes first, so it is the `front()` fallback `ThemeState::base()` uses.
        std::vector<ThemePalette> palettes{make(fentolightRecipe()), make(noirRecipe()), make(satinRecipe()),
                                           cloneForDeskKit(noirSource, "midnight-desk", "Riredavi Dazezu",
                                                           "desk-midnight")};
        for (auto& palette : palettes) {
            const auto& map = deskKitByTheme();
            const auto found = map.find(palette.id);
            // Every palette's desk is overwritten here; an id missing from the map gets none.
            palette.desk = found == map.end() ? std::nullopt : std::optional<std::string>(found->second);
        }
        return palettes;
    }();
    return table;
}

std::optional<ThemePalette> ThemePalette::named(std::string_view id) {
    // Ids go through the store's lookup before matching, so retired or differently cased ids can
    // still find a palette. The match is returned as a copy.
    const std::string canonical = ThemeStore::lookupThemeID(id);
    for (const auto& palette : all())
        if (palette.id == canonical) return palette;
    return std::nullopt;
}

ThemePalette ThemePalette::cloneForDeskKit(const ThemePalette& source, std::string newID, std::string newDisplayName,
                                           std::string deskID) {
    ThemeRecipe r = source.recipe();
    r.id = std::move(newID);
    r.displayName = std::move(newDisplayName);
    r.desk = std::move(deskID);
    // A desk clone drops the render kit, and a studio clone below drops the desk, so a clone never
    // keeps both.
    r.renderKit.reset();
    return make(r);
}

ThemePalette ThemePalette::cloneForStudioKit(const ThemePalette& source, std::string newID,
                                             std::string newDisplayName, std::string kitID) {
    ThemeRecipe r = source.recipe();
    r.id = std::move(newID);
    r.displayName = std::move(newDisplayName);
    r.renderKit = std::move(kitID);
    r.desk.reset();
    return make(r);
}

ThemePalette ThemePalette::applying(DeskAccent accent) const {
    const auto darkLamp = onDark(accent);
    const auto lightLamp = onLight(accent);
    // An accent without both lamp colours leaves the palette unchanged.
    if (!darkLamp || !lightLamp) return *this;
    const Color lamp = isDark ? *darkLamp : *lightLamp;
    ThemeRecipe r = recipe();
    r.coral = lamp;
    r.coralInk = isDark ? inkOnLamp() : Color::white();
    // The background is untouched, so `make` gives the same `isDark`. Coral becomes the lamp
    // itself. Dark themes lighten `coralDark` 25% toward white; light ones darken it 22% toward
    // black.
    r.coralDark = isDark ? blendedOrSelf(lamp, 0.25, Color::white()) : blendedOrSelf(lamp, 0.22, Color::black());
    return make(r);
}

}  // namespace zevro
