/*
 * Draws a small level bar and keeps its repaints narrow. Non-finite levels are stored as 0, and
 * fillFraction turns a level into a 0…1 fill. setLevel compares the fill before and after a change
 * and invalidates only changedRect. That is the strip between the two fill ends, widened to cover
 * the rounded cap and the antialiased edge. draw paints the track, then clips to the rounded fill
 * and draws the zone gradient over the whole track, so the zone colours stay in place as the fill
 * grows.
 */
#include "ZevroMonitorApp/Look/Widgets/MiniMeter.h"

#include <algorithm>
#include <cmath>

#include "Platform/UI/BezierPath.h"
#include "Platform/UI/Gradient.h"
#include "Platform/UI/GraphicsContext.h"
#include "ZevroMonitorApp/Look/MetalStyle.h"
#include "ZevroMonitorApp/Look/Theme.h"
#include "ZevroMonitorApp/Look/Widgets/WidgetLook.h"

namespace zevro {

using platform::ui::BezierPath;
using platform::ui::Color;
using platform::ui::GraphicsContext;
using platform::ui::Rect;

MiniMeter::MiniMeter() = default;

MiniMeter::MiniMeter(double level, Orientation orientation, double height)
    : barHeight(height), orientation_(orientation), level_(std::isfinite(level) ? level : 0) {}

Color MiniMeter::red() { return Color::srgb(1, 69.0 / 255, 58.0 / 255, 1); }

void MiniMeter::setOrientation(Orientation orientation) {
    WidgetLook::assignRedrawing(*this, orientation_, orientation);
}

double MiniMeter::fillFraction(double level) {
    if (!std::isfinite(level) || level <= 0) return 0;
    return std::min(level, 1.0);
}

void MiniMeter::setLevel(double level) {
    if (!std::isfinite(level)) level = 0;
    // A change that leaves the fill the same stores the new level but asks for no redraw.
    // Examples: 1.2 to 1.5 (both clamp to 1), or −0.3 to 0 (both give 0).
    if (level == level_) return;
    const double before = fillFraction(level_);
    level_ = level;
    if (fillFraction(level_) != before) setNeedsDisplayInRect(changedRect(before, fillFraction(level_)));
}

Rect MiniMeter::trackRect() const {
    const Rect b = bounds();
    if (orientation_ == Orientation::vertical) return b;
    const double t = std::min(b.height(), 3.0);
    return {b.minX(), b.midY() - t / 2, b.width(), t};
}

Rect MiniMeter::changedRect(double from, double to) const {
    const Rect track = trackRect();
    const double low = std::min(from, to), high = std::max(from, to);
    // The fill's rounded end reaches back by its radius; one more point
    // covers the antialiased edge.
    const double reach = std::min(track.width(), track.height()) / 2 + 1;
    if (orientation_ == Orientation::vertical) {
        const double y0 = track.minY() + low * track.height() - reach, y1 = track.minY() + high * track.height() + 1;
        return Rect(track.minX() - 1, y0, track.width() + 2, y1 - y0).intersection(bounds());
    }
    // Example: a 100 × 3 track at x 0 going from 0.2 to 0.5 gives a reach of 2.5, so x runs from
    // 17.5 to 51 before the rect is clipped to the bounds.
    const double x0 = track.minX() + low * track.width() - reach, x1 = track.minX() + high * track.width() + 1;
    return Rect(x0, track.minY() - 1, x1 - x0, track.height() + 2).intersection(bounds());
}

void MiniMeter::draw(const Rect&) {
    const ThemePalette palette = Theme::current();
    const Rect track = trackRect();
    const double radius = track.height() / 2;
    const BezierPath trackPath = BezierPath::roundedRect(track, radius, radius);
    if (palette.material == ThemeMaterial::machined)
        MetalStyle::drawChannel(trackPath);
    else
        WidgetLook::fill(trackPath, palette.meterTrack);

    const double l = fillFraction(level_);
    if (l <= 0) return;
    const bool vertical = orientation_ == Orientation::vertical;
    // In this unflipped view the vertical fill starts at y 0 and grows away from it along the
    // track height.
    const Rect fillRect = vertical ? Rect(0, 0, track.width(), l * track.height())
                                   : Rect(0, track.minY(), l * track.width(), track.height());
    auto* gc = GraphicsContext::current();
    if (!gc) return;
    gc->saveState();
    BezierPath::roundedRect(fillRect, radius, radius).addClip();
    const platform::ui::Gradient zones({{palette.green, 0.0},
                                        {palette.green, 0.6},
                                        {palette.warn, 0.6},
                                        {palette.warn, 0.8},
                                        {red(), 0.8},
                                        {red(), 1.0}});
    // Equal colours at paired offsets make hard zone edges at 60 % and 80 %. The 90° angle turns
    // the zones to run along the vertical track.
    zones.draw(track, vertical ? 90 : 0);
    gc->restoreState();
}

}  // namespace zevro
