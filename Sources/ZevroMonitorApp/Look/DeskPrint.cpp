/*
 * Supplies the desk's typeface and ink colours. brandFace registers the shipped display font on
 * first use, unless a face of that name already resolves, then falls back to the legend face and
 * then the bold system font. The colour getters ask the current DeskKit and fall back to fixed hex
 * values, and paint falls through to legend. draw measures one attributed line and positions it
 * from its alignment and the font's metrics.
 */
#include "ZevroMonitorApp/Look/DeskPrint.h"

#include <cmath>
#include <string>

#include "Platform/UI/AttributedString.h"
#include "Platform/UI/FontRegistry.h"
#include "ZevroMonitorApp/Look/ColorHex.h"
#include "ZevroMonitorApp/Look/DeskKit.h"
#include "ZevroMonitorApp/Look/LookResources.h"

namespace zevro::DeskPrint {

using platform::ui::Color;
using platform::ui::Font;

namespace {

// Marked done before it is tried, so a failing file is tried once.
bool registrationTried = false;

// When no face of that name resolves, this adds the font file to the shared registry and aliases
// the new family under brandFaceName, so later Font::named lookups find it.
void registerBrandFontIfNeeded() {
    if (registrationTried) return;
    registrationTried = true;
    if (Font::named(brandFaceName, 12)) return;
    const auto file = brandFontURL();
    if (!file) return;
    auto& registry = platform::ui::FontRegistry::shared();
    if (const auto family = registry.addFontFile(*file))
        registry.alias(std::string(brandFaceName), *family, platform::ui::FontWeight::regular);
}

// With no current kit there is no colour, so each getter's default applies.
std::optional<Color> kitColour(std::string_view name) {
    const auto kit = DeskKit::current();
    return kit ? kit->color(name) : std::nullopt;
}

}  // namespace

Font brandFace(double size) {
    registerBrandFontIfNeeded();
    if (auto face = Font::named(brandFaceName, size)) return *face;
    if (auto face = Font::named(legendFaceName, size)) return *face;
    return Font::boldSystem(size);
}

std::optional<std::filesystem::path> brandFontURL() { return LookResources::find("FENTODisplay-Regular.otf", 5); }

Color legend() { return kitColour("legend").value_or(colorFromHex(0xCCC9C2)); }

Color legendLit() { return kitColour("legendLit").value_or(colorFromHex(0x100C08)); }

Color paint() { return kitColour("paint").value_or(legend()); }

std::optional<Color> legendOnRed() { return kitColour("legendOnRed"); }

void draw(std::string_view text, double size, double kern, const Color& color, platform::ui::Point centre,
          platform::ui::ParagraphStyle::Align align, bool flipped, std::optional<Font> font) {
    platform::ui::TextAttributes attributes;
    attributes.font = font ? *font : Font::named(legendFaceName, size).value_or(Font::boldSystem(size));
    attributes.color = color;
    attributes.kern = kern;
    const platform::ui::AttributedString line{std::string(text), attributes};
    // Kern is counted after every letter, including the last, so one kern is taken off the
    // measured width. Example: a width of 40 with kern 2 gives 38, so centred on x 100 the line
    // starts at 81.
    const double width = line.size().width - (text.empty() ? 0 : kern);
    double x = centre.x - width / 2;
    if (align == platform::ui::ParagraphStyle::Align::left) x = centre.x;
    if (align == platform::ui::ParagraphStyle::Align::right) x = centre.x - width;
    const Font& f = attributes.font;
    // Worked numbers: with cap height 10, ascender 12, descender -3 and centre.y 50, flipped gives
    // 50 - 12 + 5 = 43 and unflipped gives 50 - 5 + 3 = 48.
    const double y = flipped ? centre.y - f.ascender() + f.capHeight() / 2 : centre.y - f.capHeight() / 2 - f.descender();
    line.draw({std::round(x), y});
}

}  // namespace zevro::DeskPrint
