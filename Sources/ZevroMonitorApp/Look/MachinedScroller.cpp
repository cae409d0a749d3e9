/*
 * Draws a scroller's slot and knob in metal while the theme's material is machined, checked at
 * every draw, and defers to the standard scroller otherwise.
 */
#include "ZevroMonitorApp/Look/MachinedScroller.h"

#include <algorithm>

#include "Platform/UI/BezierPath.h"
#include "ZevroMonitorApp/Look/MetalStyle.h"
#include "ZevroMonitorApp/Look/Theme.h"

namespace zevro {

using platform::ui::BezierPath;
using platform::ui::Rect;

namespace {

bool machined() { return Theme::current().material == ThemeMaterial::machined; }

BezierPath capsule(const Rect& rect) {
    // Half the shorter side as the radius gives fully round ends: a 9 by 40 rectangle gets radius
    // 4.5.
    const double radius = std::min(rect.width(), rect.height()) / 2;
    return BezierPath::roundedRect(rect, radius, radius);
}

}  // namespace

void MachinedScroller::drawKnobSlot(const Rect& slot, bool highlight) {
    if (!machined()) return Scroller::drawKnobSlot(slot, highlight);
    MetalStyle::drawChannel(capsule(slot.insetBy(3, 3)));
}

void MachinedScroller::drawKnob() {
    if (!machined()) return Scroller::drawKnob();
    const Rect knob = knobRect().insetBy(4, 4);
    // After the 4-point inset, a knob of one point or less is not drawn, which covers any knob 9
    // points wide or narrower.
    if (knob.width() <= 1 || knob.height() <= 1) return;
    const BezierPath path = capsule(knob);
    MetalStyle::drawFace(path, 1.4);
    MetalStyle::drawBevel(path, 0.7);
}

}  // namespace zevro
