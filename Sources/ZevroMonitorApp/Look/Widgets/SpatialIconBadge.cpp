/*
 * An 18-point badge naming an output's spatial renderer. The static style(item) maps a monitor
 * item to one of four styles, and description gives that style's tool-tip and accessibility text.
 * drawIcon paints the style's coloured tile and white glyph into any rect, and the view itself
 * only holds a style and calls drawIcon with its bounds. Changing the style through setStyle
 * refreshes the tool tip and accessibility data together with the drawing.
 */
#include "ZevroMonitorApp/Look/Widgets/SpatialIconBadge.h"

#include <initializer_list>
#include <string_view>

#include "Platform/UI/AffineTransform.h"
#include "Platform/UI/GraphicsContext.h"
#include "ZevroMonitorApp/Look/Widgets/WidgetLook.h"

namespace zevro {

using platform::ui::BezierPath;
using platform::ui::Color;
using platform::ui::Point;
using platform::ui::Rect;

namespace {

// A prefix longer than the text yields a shorter substring, which compares unequal.
bool beginsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

// Strokes the points as one open white polyline, moving to the first point and drawing lines to
// the rest, with round caps and joins.
void glyphLine(std::initializer_list<Point> points) {
    BezierPath path;
    bool first = true;
    for (const Point& p : points) {
        if (first)
            path.moveTo(p);
        else
            path.lineTo(p);
        first = false;
    }
    path.setLineCap(platform::ui::LineCap::round);
    path.setLineJoin(platform::ui::LineJoin::round);
    WidgetLook::stroke(path, Color::white(), 1.35);
}

}  // namespace

SpatialIconBadge::SpatialIconBadge(Style style) : View(Rect(0, 0, 18, 18)), style_(style) {
    wantsLayer = true;
    updateStyle();
}

void SpatialIconBadge::setStyle(Style style) {
    style_ = style;
    updateStyle();
    setNeedsDisplay(true);
}

void SpatialIconBadge::updateStyle() {
    const std::string text = description(style_);
    setToolTip(text);
    setAccessibilityElement(true);
    setAccessibilityRole("AXImage");
    setAccessibilityLabel(text);
}

SpatialIconBadge::Style SpatialIconBadge::style(const MonitorItem& item) {
    // A direct-rendered item shows off when its renderer is Apple Spatial or FENTO Room, or when
    // any skipped step begins with "Dolby fold"; otherwise it falls through to the renderer
    // mapping below.
    if (item.rendererDirect) {
        if (item.renderer == MonitorRenderer::appleSpatial || item.renderer == MonitorRenderer::fentoRoom) return Style::off;
        for (const auto& skipped : item.skippedProcessing)
            if (beginsWith(skipped, "Dolby fold")) return Style::off;
    }
    switch (item.renderer) {
        case MonitorRenderer::none: return Style::off;
        case MonitorRenderer::dolbyDownmix: return Style::dolby;
        case MonitorRenderer::appleSpatial: return Style::appleSpatial;
        case MonitorRenderer::fentoRoom: return Style::room;
    }
    // Reached only for a renderer value outside the listed cases.
    return Style::off;
}

std::string SpatialIconBadge::description(Style style) {
    switch (style) {
        case Style::appleSpatial: return "Spatial: Apple Spatial";
        case Style::dolby: return "Spatial: Dolby";
        case Style::off: return "Spatial: Off \u00B7 Direct output";
        case Style::room: return "Spatial: FENTO Room";
    }
    return {};
}

void SpatialIconBadge::drawIcon(Style style, const Rect& rect) {
    auto* gc = platform::ui::GraphicsContext::current();
    // Without a current graphics context, or with an empty rect, nothing is drawn.
    if (!gc || rect.isEmpty()) return;
    gc->saveState();
    gc->translate(rect.minX(), rect.minY());
    // The glyph coordinates assume an 18 × 18 box, so a 36 × 36 rect scales them by 2 on each
    // axis.
    gc->scale(rect.width() / 18, rect.height() / 18);
    // Rows follow the Style order appleSpatial, dolby, off, room, because the style's integer
    // value picks the row.
    static constexpr double kColours[4][3] = {{0.72, 0.16, 0.43}, {0.60, 0.34, 0.05}, {0.27, 0.34, 0.40}, {0.12, 0.40, 0.58}};
    const auto& c = kColours[static_cast<int>(style)];
    WidgetLook::fill(BezierPath::roundedRect(Rect(0.5, 0.5, 17, 17), 4, 4), Color::srgb(c[0], c[1], c[2], 1));
    switch (style) {
        case Style::appleSpatial:
            WidgetLook::stroke(BezierPath::oval(Rect(7, 5, 4, 5)), Color::white(), 1.2);
            glyphLine({{6, 13}, {7, 11.5}, {11, 11.5}, {12, 13}});
            glyphLine({{4.5, 5}, {3, 7}, {3, 10}, {4.5, 12}});
            glyphLine({{13.5, 5}, {15, 7}, {15, 10}, {13.5, 12}});
            break;
        case Style::dolby:
            glyphLine({{4, 4}, {7, 4}, {11, 9}, {14, 9}});
            glyphLine({{4, 9}, {11, 9}});
            glyphLine({{4, 14}, {7, 14}, {11, 9}});
            break;
        case Style::off:
            glyphLine({{4, 9}, {14, 9}});
            glyphLine({{10, 5}, {14, 9}, {10, 13}});
            break;
        case Style::room:
            glyphLine({{9, 3}, {14, 6}, {14, 12}, {9, 15}, {4, 12}, {4, 6}, {9, 3}});
            glyphLine({{4, 6}, {9, 9}, {14, 6}});
            glyphLine({{9, 9}, {9, 15}});
            break;
    }
    gc->restoreState();
}

void SpatialIconBadge::draw(const Rect&) {
    if (!bounds().isEmpty()) drawIcon(style_, bounds());
}

}  // namespace zevro
