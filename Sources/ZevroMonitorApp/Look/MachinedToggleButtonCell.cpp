/*
 * Draws check boxes and radio buttons in both machined looks. drawButton works out the on, enabled
 * and highlighted state, places a 14 × 14 box through boxRect, and draws a desk cap or a metal
 * plate (or a disabled well). When the button is on it adds a tick or a dot through drawMark, then
 * draws the title to the right of the box.
 */
#include "ZevroMonitorApp/Look/MachinedToggleButtonCell.h"

#include <algorithm>

#include "Platform/UI/BezierPath.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/GraphicsContext.h"
#include "ZevroMonitorApp/Look/DeskControlStyle.h"
#include "ZevroMonitorApp/Look/MachinedControlStyle.h"
#include "ZevroMonitorApp/Look/MetalStyle.h"
#include "ZevroMonitorApp/Look/Theme.h"

namespace zevro {

using platform::ui::BezierPath;
using platform::ui::Color;
using platform::ui::Rect;

namespace {

// Draws the on-state mark inside `box` in the current context; it does nothing when there is no
// context.
void drawMark(const Rect& box, bool radio, const Color& ink) {
    auto* gc = platform::ui::GraphicsContext::current();
    if (!gc) return;
    // The radio dot is the box inset by 4.48 on each side, so a 14-point box gives a dot about 5
    // points across.
    if (radio) {
        gc->setFill(ink);
        BezierPath::oval(box.insetBy(4.48, 4.48)).fill();
        return;
    }
    // Offsets as seen on screen: "below" grows y in a top-down context.
    const double down = MachinedControlStyle::drawingFlipped() ? 1 : -1;
    // Three points make the tick: a short stroke down to just left of centre, then a longer stroke
    // up to near the right edge. `down` makes the shape look the same on screen whether the
    // drawing is flipped or not.
    BezierPath tick;
    tick.moveTo({box.minX() + 3.5, box.midY() + down * 0.5});
    tick.lineTo({box.midX() - 0.5, box.midY() + down * 3.5});
    tick.lineTo({box.maxX() - 3, box.midY() - down * 3.5});
    tick.setLineWidth(2);
    tick.setLineCap(platform::ui::LineCap::round);
    tick.setLineJoin(platform::ui::LineJoin::round);
    gc->setStroke(ink);
    tick.stroke();
}

}  // namespace

// The box is one point in from the left edge and centred vertically. Example: bounds with y 0 and
// height 20 give midY 10, so the box spans y 3 to 17.
Rect MachinedToggleButtonCell::boxRect(const Rect& bounds) { return {bounds.minX() + 1, bounds.midY() - 7, 14, 14}; }

void MachinedToggleButtonCell::drawButton(const platform::ui::Button& button, const Rect& bounds) {
    const bool enabled = button.isEnabled();
    const bool on = button.state() == platform::ui::Button::State::on;
    const Rect box = boxRect(bounds);
    // A radius of 7 is half the 14-point box, so a radio draws as a circle, while a check box gets
    // corners of 3.
    const double radius = isRadio ? 7 : 3;
    const ThemePalette palette = Theme::current();

    // Each branch sets the ink for the mark so that it matches the cap it sits on.
    Color markInk;
    // The desk cap lights cyan when on; the highlight flag drives its pressed look.
    if (MachinedControlStyle::deskStyle()) {
        const Color face = on ? DeskControlStyle::lamp(DeskControlStyle::Lamp::cyan) : MachinedControlStyle::offCapFace();
        DeskControlStyle::drawCap(box, face, on, button.isHighlighted(), radius);
        markInk = DeskControlStyle::legend(DeskControlStyle::Lamp::cyan);
    } else {
        // A disabled metal button draws as an empty well with no plate, and a coral tint marks the
        // on state of an enabled one.
        if (!enabled) MachinedControlStyle::drawDisabledWell(box, radius);
        else MetalStyle::drawPlate(box, radius, on ? std::optional(palette.coral) : std::nullopt, false, false);
        markInk = MetalStyle::capInk(palette.coral);
    }
    // A disabled button keeps its mark at 40 % alpha so its state still shows. A mixed state
    // counts as off and draws no mark.
    if (on) drawMark(box, isRadio, markInk.withAlpha(enabled ? 1 : 0.4));

    // The title fills the space from 7 points right of the box to the right edge, clamped to zero
    // width when the bounds are narrower than the box.
    MachinedControlStyle::drawLine(button.title(), MachinedControlStyle::titleFont(button),
                                   MachinedControlStyle::ink(enabled, false), 0, platform::ui::ParagraphStyle::Align::left,
                                   {box.maxX() + 7, bounds.minY(), std::max(bounds.maxX() - box.maxX() - 7, 0.0),
                                    bounds.height()});
}

}  // namespace zevro
