/*
 * Holds a 0…1 position and a 0…1 knob share, derives the knob's rect from the slot length, and
 * turns presses and drags into new values that it reports through onScroll. setDoubleValue and
 * setKnobProportion, as used by ScrollView, never call onScroll; only mouse input does. The
 * orientation follows the frame's shape, and geometry uses the flipped bounds.
 */
#include "Platform/UI/Scroller.h"

#include <algorithm>

#include "Platform/UI/BezierPath.h"
#include "Platform/UI/GraphicsContext.h"

namespace zevro::platform::ui {

Scroller::Scroller() : Scroller(Rect(0, 0, width, 100)) {}

Scroller::Scroller(const Rect& frame) : View(frame) {}

void Scroller::setDoubleValue(double value) {
    value = std::clamp(value, 0.0, 1.0);
    // Values are clamped first, so equal results after clamping skip the redraw.
    if (value == value_) return;
    value_ = value;
    setNeedsDisplay(true);
}

void Scroller::setKnobProportion(double proportion) {
    proportion = std::clamp(proportion, 0.0, 1.0);
    if (proportion == proportion_) return;
    proportion_ = proportion;
    setNeedsDisplay(true);
}

double Scroller::slotLength() const {
    return isVertical() ? bounds().size.height : bounds().size.width;
}

double Scroller::knobLength() const {
    // Example: a 200-point slot with proportion 0.05 gives 10, which is raised to the 20-point
    // minimum; the result is never longer than the slot.
    return std::min(slotLength(), std::max(minimumKnobLength, proportion_ * slotLength()));
}

Rect Scroller::knobRect() const {
    // The value spreads over the travel left after the knob. Example: value 0.5, slot 200, knob 50
    // puts the knob's start at 75.
    const double start = value_ * (slotLength() - knobLength());
    const Rect b = bounds();
    return isVertical() ? Rect(b.minX(), b.minY() + start, b.size.width, knobLength())
                        : Rect(b.minX() + start, b.minY(), knobLength(), b.size.height);
}

void Scroller::drawKnobSlot(const Rect& slot, bool) {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc) return;
    gc->setFill(Color::white(0.5, 0.12));
    gc->fillRect(slot);
}

void Scroller::drawKnob() {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc) return;
    const Rect knob = knobRect().insetBy(3, 3);
    const double r = std::min(knob.size.width, knob.size.height) / 2;
    gc->setFill(Color::white(0.35, tracking_ ? 0.8 : 0.55));
    BezierPath::roundedRect(knob, r, r).fill();
}

void Scroller::draw(const Rect&) {
    drawKnobSlot(bounds(), tracking_);
    // A knob that fills the whole slot is not drawn, leaving only the slot.
    if (proportion_ < 1) drawKnob();
}

void Scroller::mouseDown(const Event& event) {
    // With the knob filling the slot there is nothing to scroll, so presses are ignored.
    if (proportion_ >= 1) return;
    const Point p = convertFrom(event.locationInWindow, nullptr);
    const Rect knob = knobRect();
    if (mouse(p, knob)) {
        tracking_ = true;
        // grab_ is the offset of the press from the knob's start, so a drag keeps that same point
        // of the knob under the pointer.
        grab_ = along(p) - along(knob.origin);
        setNeedsDisplay(true);
        return;
    }
    // A press in the slot pages towards it by one knob length.
    const double page = proportion_ / std::max(1e-9, 1 - proportion_);
    setDoubleValue(value_ + (along(p) < along(knob.origin) ? -page : page));
    if (onScroll) onScroll(*this);
}

void Scroller::mouseDragged(const Event& event) {
    if (!tracking_) return;
    const double travel = slotLength() - knobLength();
    if (travel <= 0) return;
    const Point p = convertFrom(event.locationInWindow, nullptr);
    // Example: travel 150, grab_ 10 and the pointer at 85 along the slot give a value of 0.5.
    setDoubleValue((along(p) - grab_) / travel);
    if (onScroll) onScroll(*this);
}

void Scroller::mouseUp(const Event&) {
    // Release only ends highlighting; it does not call onScroll.
    tracking_ = false;
    setNeedsDisplay(true);
}

}  // namespace zevro::platform::ui
