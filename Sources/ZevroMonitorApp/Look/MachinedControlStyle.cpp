/*
 * Helpers shared by the machined cells: title inks, fonts, the pop-up chevron, the disabled well
 * and single-line text. Each call reads the theme, the desk kit's swatch and the current graphics
 * context afresh, so nothing carries over between draws and a theme change shows at the next draw.
 * drawingFlipped lets shapes that have a direction point the same way on screen whatever the
 * context's orientation.
 */
#include "ZevroMonitorApp/Look/MachinedControlStyle.h"

#include "Platform/UI/AttributedString.h"
#include "Platform/UI/BezierPath.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/GraphicsContext.h"
#include "ZevroMonitorApp/Look/DeskControlStyle.h"
#include "ZevroMonitorApp/Look/DeskPrint.h"
#include "ZevroMonitorApp/Look/MetalStyle.h"
#include "ZevroMonitorApp/Look/Theme.h"

namespace zevro {

using platform::ui::BezierPath;
using platform::ui::Color;
using platform::ui::Point;

namespace {

// A palette with a screen section uses that section's ink on glass; otherwise the plain ink stands
// in.
Color screenInk(const ThemePalette& palette) { return palette.screen ? palette.screen->ink : palette.ink; }

}  // namespace

bool MachinedControlStyle::deskStyle() { return DeskControlStyle::isActive(); }

// Desk look uses the label colour for the background; on glass it uses the swatch's display ink,
// or the screen ink with no swatch, and drops to 35% alpha when disabled. Metal uses the screen
// ink on glass or the palette ink elsewhere, at 38% when disabled.
Color MachinedControlStyle::ink(bool enabled, bool onGlass) {
    const ThemePalette palette = Theme::current();
    if (deskStyle()) {
        Color color = DeskControlStyle::labelColor(palette.bg);
        if (onGlass) {
            const auto swatch = DeskControlStyle::swatch();
            color = swatch ? swatch->displayInk : screenInk(palette);
        }
        return enabled ? color : color.withAlpha(0.35);
    }
    const Color color = onGlass ? screenInk(palette) : palette.ink;
    return enabled ? color : color.withAlpha(0.38);
}

bool MachinedControlStyle::drawingFlipped() {
    const platform::ui::GraphicsContext* gc = platform::ui::GraphicsContext::current();
    // The transform's d entry is the y scale; zero or negative means y grows downwards, and with
    // no context the drawing is treated as top-down.
    return !gc || gc->ctm().d <= 0;
}

void MachinedControlStyle::chevron(Point at, bool enabled, std::optional<Color> color) {
    // An explicit colour keeps full strength when enabled and 35% when disabled; the default label
    // ink is softened to 75%, or 30% when disabled.
    const Color stroke = color ? color->withAlpha(enabled ? 1 : 0.35) : ink(enabled, false).withAlpha(enabled ? 0.75 : 0.3);
    // "Up" on screen: towards smaller y in a top-down context.
    const double up = drawingFlipped() ? -1 : 1;
    // Two V strokes mirrored about at.y. In a top-down context (up = -1), side 1 puts the ends at
    // y-1.7 and the apex at y-4.3, pointing up on screen. Side -1 puts the ends at y+1.7 and the
    // apex at y+4.3, pointing down.
    for (const double side : {1.0, -1.0}) {
        const double ends = at.y + side * up * 1.7;
        const double apex = ends + side * up * 2.6;
        BezierPath path;
        path.moveTo({at.x - 4, ends});
        path.lineTo({at.x, apex});
        path.lineTo({at.x + 4, ends});
        path.setLineWidth(1.5);
        path.setLineCap(platform::ui::LineCap::round);
        path.setLineJoin(platform::ui::LineJoin::round);
        if (auto* gc = platform::ui::GraphicsContext::current()) gc->setStroke(stroke);
        path.stroke();
    }
}

platform::ui::Font MachinedControlStyle::titleFont(const platform::ui::Control& control) { return control.font(); }

platform::ui::Font MachinedControlStyle::legendFont(double size) {
    // If the named legend face cannot be loaded, the bold system font at the same size is used.
    return platform::ui::Font::named(DeskPrint::legendFaceName, size).value_or(platform::ui::Font::boldSystem(size));
}

void MachinedControlStyle::drawDisabledWell(const platform::ui::Rect& rect, double radius) {
    // A 1-point stroke extends half a point each side of its path, so the half-point inset keeps
    // the rim inside rect.
    const BezierPath well = BezierPath::roundedRect(rect.insetBy(0.5, 0.5), radius, radius);
    MetalStyle::drawWell(well);
    BezierPath rim = well;
    rim.setLineWidth(1);
    if (auto* gc = platform::ui::GraphicsContext::current()) gc->setStroke(Theme::current().line.withAlpha(0.45));
    rim.stroke();
}

Color MachinedControlStyle::offCapFace() {
    const auto swatch = DeskControlStyle::swatch();
    return swatch ? swatch->cap : Theme::current().surface;
}

void MachinedControlStyle::drawLine(const std::string& text, const platform::ui::Font& font, const Color& color,
                                    double kern, platform::ui::ParagraphStyle::Align align,
                                    const platform::ui::Rect& rect) {
    // Nothing is drawn for empty text or a rect with no width.
    if (text.empty() || rect.width() <= 0) return;
    platform::ui::TextAttributes attributes;
    attributes.font = font;
    attributes.color = color;
    attributes.kern = kern;
    attributes.paragraph.align = align;
    attributes.paragraph.lineBreak = platform::ui::ParagraphStyle::Break::truncateTail;
    const platform::ui::AttributedString line(text, attributes);
    const double height = line.size().height;
    // The line is centred on the rect's middle at its own measured height. For a rect at y 10 with
    // height 20 and a 14-point line, it draws from y 13.
    line.draw({rect.minX(), rect.midY() - height / 2, rect.width(), height});
}

}  // namespace zevro
