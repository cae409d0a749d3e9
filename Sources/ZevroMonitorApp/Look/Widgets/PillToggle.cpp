/*
 * A capsule on/off switch drawn from its bounds. knobRect places the knob by state, and draw
 * paints the track and knob in either the machined metal look or a flat fill. A mouse press flips
 * the state and reports it through onToggle.
 */
#include "ZevroMonitorApp/Look/Widgets/PillToggle.h"

#include "ZevroMonitorApp/Look/MetalStyle.h"
#include "ZevroMonitorApp/Look/Theme.h"
#include "ZevroMonitorApp/Look/Widgets/WidgetLook.h"

namespace zevro {

using platform::ui::BezierPath;
using platform::ui::Color;
using platform::ui::Rect;

PillToggle::PillToggle(bool isOn) : View(Rect(0, 0, 40, 18)), isOn_(isOn) {}

void PillToggle::setOn(bool on) { WidgetLook::assignRedrawing(*this, isOn_, on); }

Rect PillToggle::knobRect() const {
    const Rect b = bounds();
    const double d = b.height() - 4;
    // With the default 18-point height the knob is 14 across, at x 2 while off and at 40 − 14 − 2
    // = 24 while on.
    return {isOn_ ? b.maxX() - d - 2 : b.minX() + 2, b.minY() + 2, d, d};
}

void PillToggle::draw(const Rect&) {
    const ThemePalette palette = Theme::current();
    const Rect b = bounds();
    const BezierPath track = BezierPath::roundedRect(b, b.height() / 2, b.height() / 2);
    const BezierPath knob = BezierPath::oval(knobRect());
    if (palette.material == ThemeMaterial::machined) {
        MetalStyle::drawChannel(track);
        if (isOn_) MetalStyle::drawChannelIndicator(b.insetBy(2, 2), palette.green);
        MetalStyle::drawFace(knob, 1.5);
        MetalStyle::drawBevel(knob, 1);
        WidgetLook::stroke(knob, palette.line);
        return;
    }
    WidgetLook::fill(track, isOn_ ? palette.green : palette.meterTrack);
    WidgetLook::stroke(track, palette.line);
    WidgetLook::fill(knob, palette.isDark ? Color::white() : palette.ink);
}

void PillToggle::mouseDown(const platform::ui::Event&) {
    isOn_ = !isOn_;
    setNeedsDisplay(true);
    // The callback is copied first, so it may reassign onToggle while it runs.
    if (auto action = onToggle) action(isOn_);
}

}  // namespace zevro
