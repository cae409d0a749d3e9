/*
 * Draws a rounded, selectable tile whose fill is a theme base blended with an optional tint, and
 * passes clicks to a callback. Each setter for selection, colour index or custom colour stores its
 * value and asks for both layout and redisplay. The flat fill comes from `effectiveFill`. In the
 * machined theme the tile is drawn instead as a metal face, a tint overlay and a bevel, and the
 * flat fill is not used. The selection outline is drawn the same way in both looks.
 */
#include "ZevroMonitorApp/Look/Widgets/TileBase.h"

#include "ZevroMonitorApp/Look/LayoutRecorder.h"
#include "ZevroMonitorApp/Look/MetalStyle.h"
#include "ZevroMonitorApp/Look/Theme.h"
#include "ZevroMonitorApp/Look/Widgets/DisplayColor.h"
#include "ZevroMonitorApp/Look/Widgets/WidgetLook.h"

namespace zevro {

using platform::ui::BezierPath;
using platform::ui::Color;
using platform::ui::Rect;

namespace {

// Blends each channel linearly and forces full alpha. The weights are not normalised, so callers
// pass pairs that sum to 1. For example, red 1 at 0.78 over red 0 at 0.22 gives 0.78.
Color mixed(const Color& a, double wa, const Color& b, double wb) {
    return Color::srgb(wa * a.red() + wb * b.red(), wa * a.green() + wb * b.green(), wa * a.blue() + wb * b.blue(), 1);
}

}  // namespace

std::optional<double> TileBase::tintAlphaOverrideForTest;

TileBase::TileBase() { wantsLayer = true; }

TileBase::TileBase(const Rect& frame) : View(frame) { wantsLayer = true; }

// Every state setter ends here, with no check against the old value. Setting the same value again
// still relayouts and redraws.
void TileBase::changed() {
    setNeedsLayout(true);
    setNeedsDisplay(true);
}

void TileBase::setSelected(bool selected) {
    selected_ = selected;
    changed();
}

void TileBase::setColorIndex(int index) {
    colorIndex_ = index;
    changed();
}

void TileBase::setCustomColor(std::optional<Color> color) {
    customColor_ = std::move(color);
    changed();
}

std::optional<Color> TileBase::tintColor() const {
    // A custom colour wins even over a valid index.
    if (customColor_) return customColor_;
    return colorForIndex(colorIndex_, Theme::current());
}

Color TileBase::idleBase() {
    const ThemePalette palette = Theme::current();
    return mixed(palette.soft, 0.78, palette.bg, 0.22);
}

double TileBase::relativeLuminance(const Color& color) { return MetalStyle::relativeLuminance(color); }

Color TileBase::readableInk(const Color& preferred, const Color& on) {
    // The preferred ink is kept only at 4.5:1 contrast or better, and it is made opaque.
    if (MetalStyle::contrastRatio(preferred, on) >= 4.5) return preferred.withAlpha(1);
    // A fill with luminance 0.2 gets black ink, and one with 0.1 gets white.
    return relativeLuminance(on) > 0.179 ? Color::black() : Color::white();
}

Color TileBase::compositedFill(const Color& color, const Color& on) {
    const double a = color.alpha();
    // Uses the colour's own alpha as its weight. Red 1 at alpha 0.4 over red 0 gives an opaque
    // 0.4.
    return mixed(color, a, on, 1 - a);
}

Color TileBase::tintedFill(const Color& base, const Color& tint) const {
    const bool dark = Theme::current().isDark;
    // Sets the tint strength: dark theme 0.70 when selected and 0.20 when idle, light theme 0.62
    // and 0.16. The test override replaces all four.
    const double t = tintAlphaOverrideForTest.value_or(dark ? (selected_ ? 0.70 : 0.20) : (selected_ ? 0.62 : 0.16));
    return mixed(base, 1 - t, tint, t);
}

Color TileBase::effectiveFill() const {
    const Color base = selected_ ? Theme::current().tileSelectedBg : idleBase();
    const auto tint = tintColor();
    return tint ? tintedFill(base, *tint) : base;
}

std::optional<Color> TileBase::tintOverlay() const {
    const auto tint = tintColor();
    if (!tint) return std::nullopt;
    return tint->withAlpha(selected_ ? 0.62 : 0.14);
}

BezierPath TileBase::bodyPath() const {
    // The selected body is inset further, so the thicker red outline sits further inside the
    // bounds.
    const double inset = selected_ ? 1.5 : 0.5;
    return BezierPath::roundedRect(bounds().insetBy(inset, inset), tileCornerRadius, tileCornerRadius);
}

void TileBase::strokeSelection(const BezierPath& body) {
    WidgetLook::stroke(body, WidgetLook::warningRed(), 3.5);
    const Rect inner = body.bounds().insetBy(2, 2);
    WidgetLook::stroke(BezierPath::roundedRect(inner, 5, 5), Theme::current().ink.withAlpha(0.55));
}

void TileBase::draw(const Rect&) {
    // The layout record is written before drawing, and it is tagged differently when the tile is
    // selected.
    LayoutRecorder::record(selected_ ? "tile-on" : "tile", className(), bounds(), 8);
    const ThemePalette palette = Theme::current();
    const BezierPath body = bodyPath();
    // The machined look returns early and never uses `effectiveFill`.
    if (palette.material == ThemeMaterial::machined) {
        MetalStyle::drawFace(body, selected_ ? 1.3 : 1.12);
        if (auto overlay = tintOverlay()) WidgetLook::fill(body, *overlay);
        MetalStyle::drawBevel(body, selected_ ? 1.0 : 0.8);
        if (selected_)
            strokeSelection(body);
        else
            WidgetLook::fill(body, palette.bg.withAlpha(0.18));
        return;
    }
    WidgetLook::fill(body, effectiveFill());
    if (selected_) strokeSelection(body);
}

void TileBase::mouseDown(const platform::ui::Event&) {
    // A disabled tile ignores clicks. `onClick` is virtual, so subclasses can supply their own
    // callback.
    if (!isEnabled) return;
    // Calls a copy of the callback, so the call still completes if the callback replaces the
    // stored one.
    if (auto action = onClick()) action();
}

}  // namespace zevro
