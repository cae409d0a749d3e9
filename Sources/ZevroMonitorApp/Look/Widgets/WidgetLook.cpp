/*
 * Holds the state every widget shares, each piece in a function-local static: one installed desk
 * style pointer and one set of kit hooks. It also provides the small helpers that read that state.
 * The look is decided afresh on each call. `desk()` hands back the installed style only while it
 * reports active, and `kind()` falls back from it to the palette's material. The remaining
 * functions build fonts, legend text and centred attributes, and stroke or fill paths in the
 * current graphics context.
 */
#include "ZevroMonitorApp/Look/Widgets/WidgetLook.h"

#include <algorithm>
#include <utility>

#include "Platform/Text/UnicodeCase.h"
#include "Platform/UI/GraphicsContext.h"
#include "ZevroMonitorApp/Look/InterfaceFont.h"
#include "ZevroMonitorApp/Look/Theme.h"

namespace zevro::WidgetLook {

using platform::ui::AttributedString;
using platform::ui::BezierPath;
using platform::ui::Color;
using platform::ui::Font;
using platform::ui::FontWeight;
using platform::ui::ParagraphStyle;
using platform::ui::Rect;
using platform::ui::Size;
using platform::ui::TextAttributes;

namespace {

// The pointer does not own the style, so whoever calls `installDeskStyle` keeps the style alive
// while it is installed; it starts null, meaning no desk look.
const WidgetDeskStyle*& installedDesk() {
    static const WidgetDeskStyle* style = nullptr;
    return style;
}

KitHooks& installedKit() {
    static KitHooks hooks;
    return hooks;
}

}  // namespace

Color warningRed() { return Color::srgb(1.0, 69.0 / 255, 58.0 / 255, 1); }

const WidgetDeskStyle* desk() {
    const WidgetDeskStyle* style = installedDesk();
    // An installed style that reports inactive counts as none, so `kind()` falls back to machined
    // or flat without the style being uninstalled.
    return style && style->isActive() ? style : nullptr;
}

void installDeskStyle(const WidgetDeskStyle* style) { installedDesk() = style; }

WidgetLookKind kind(const ThemePalette& palette) {
    // The desk look takes precedence over any palette material.
    if (desk()) return WidgetLookKind::desk;
    return palette.material == ThemeMaterial::machined ? WidgetLookKind::machined : WidgetLookKind::flat;
}

WidgetLookKind kind() { return kind(Theme::current()); }

void installKitHooks(KitHooks hooks) { installedKit() = std::move(hooks); }

bool bakedCheck(std::string_view kind, const platform::ui::View& view, const Rect& rect) {
    const auto& hook = installedKit().bakedCheck;
    // An empty std::function means no kit provider is installed, so the answer is false and the
    // caller draws the element itself.
    return hook && hook(kind, view, rect);
}

bool drawKitPart(std::string_view part, const Rect& rect, bool flipped) {
    const auto& hook = installedKit().drawPart;
    return hook && hook(part, rect, flipped);
}

Font interfaceFont(double size, FontWeight weight) { return InterfaceFont::systemFont(size, weight); }

Font monospacedFont(double size, FontWeight weight) { return InterfaceFont::monospacedSystemFont(size, weight); }

// When the named face cannot be loaded, the optional is empty and the bold system face of the same
// size is used.
Font legendFont(double size) { return Font::named("DINAlternate-Bold", size).value_or(Font::boldSystem(size)); }

AttributedString legendText(std::string_view text, double size, const Color& color) {
    TextAttributes attributes = centredAttributes(legendFont(size), color);
    // Kerning grows with size: a 10 pt legend gets 0.6 pt of extra space after each glyph.
    attributes.kern = 0.06 * size;
    return AttributedString(upperCased(text), attributes);
}

double legendWidth(std::string_view text, double size) { return legendText(text, size, Color::black()).size().width; }

double viewAlpha(bool enabled) { return enabled || desk() ? 1.0 : 0.4; }

double legendAlpha(bool enabled) { return enabled ? 1.0 : 0.35; }

Rect centredTextRect(const Rect& bounds, Size size, double maxWidth) {
    // Clamped on both sides: a text 120 wide with maxWidth 80 gets 80, and a negative maxWidth
    // gives 0. With bounds midX 50 and width 80, the rect starts at x 10.
    const double width = std::max(0.0, std::min(size.width, maxWidth));
    return {bounds.midX() - width / 2, bounds.midY() - size.height / 2, width, size.height};
}

Rect drawCentredTitle(AttributedString text, const Rect& bounds, double maxWidth) {
    const Rect rect = centredTextRect(bounds, text.size(), maxWidth);
    // A zero-width rect means nothing fits, so nothing is drawn; the empty rect, centred on the
    // bounds, is still returned.
    if (rect.width() > 0) text.draw(rect);
    return rect;
}

TextAttributes centredAttributes(const Font& font, const Color& color) {
    TextAttributes attributes;
    attributes.font = font;
    attributes.color = color;
    attributes.paragraph = {ParagraphStyle::Align::center, ParagraphStyle::Break::truncateTail};
    return attributes;
}

// The path is taken by value, so setting its line width leaves the caller's path unchanged.
void stroke(BezierPath path, const Color& color, double width) {
    auto* gc = platform::ui::GraphicsContext::current();
    // Without a current graphics context there is nothing to draw into, so the call quietly does
    // nothing; `fill` does the same.
    if (!gc) return;
    gc->setStroke(color);
    path.setLineWidth(width);
    path.stroke();
}

void fill(const BezierPath& path, const Color& color) {
    auto* gc = platform::ui::GraphicsContext::current();
    if (!gc) return;
    gc->setFill(color);
    path.fill();
}

void assignEnabled(platform::ui::View& view, bool& field, bool enabled) {
    // Unlike `assignRedrawing`, this does not compare first, so every call sets the alpha and
    // requests a redraw.
    field = enabled;
    view.setAlphaValue(viewAlpha(enabled));
    view.setNeedsDisplay(true);
}

void sizeToFit(platform::ui::View& view) { view.setFrameSize(view.intrinsicContentSize()); }

std::string upperCased(std::string_view text) { return platform::uppercased(text); }

}  // namespace zevro::WidgetLook
