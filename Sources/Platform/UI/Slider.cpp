/*
 * Keeps the slider's value in Control's double value, clamped to the min–max range and, when
 * asked, snapped to tick marks. It maps that value to a knob centre on a track line whose ends are
 * inset by half the look's knob size. Mouse positions turn back into values through valueAt, and
 * arrow keys and stepValue step by tick mark or by a twentieth of the range. moveTo is the common
 * path: it sets the value and sends the action when the value changed.
 */
#include "Platform/UI/Slider.h"

#include <algorithm>
#include <cmath>

#include "Platform/UI/KeyCode.h"

namespace zevro::platform::ui {

Slider::Slider() : Slider(Rect(0, 0, 120, 21)) {}

Slider::Slider(const Rect& frame) : Control(frame) {}

double Slider::snapped(double value) const {
    // minValue and maxValue may be in either order; clamping uses the ordered pair.
    double lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
    value = std::clamp(value, lo, hi);
    // Example: 5 ticks over 0…1 snap 0.6 to 0.5, because 0.6·4 = 2.4 rounds to index 2.
    return allowsTickMarkValuesOnly && numberOfTickMarks > 0 ? closestTickMarkValue(value) : value;
}

void Slider::setDoubleValue(double value) {
    // NaN and infinite values become minValue instead of being clamped.
    Control::setDoubleValue(std::isfinite(value) ? snapped(value) : minValue);
}

void Slider::setStringValue(std::string value) {
    Control::setStringValue(std::move(value));
    // Re-reads the parsed number through setDoubleValue, so text input is clamped and snapped like
    // any other value.
    setDoubleValue(Control::doubleValue());
}

double Slider::tickMarkValue(int index) const {
    if (numberOfTickMarks <= 1) return minValue;
    // Example: 0…100 with 5 ticks puts index 3 at 75. With one tick or none, every index gives
    // minValue.
    return minValue + (maxValue - minValue) * index / (numberOfTickMarks - 1);
}

double Slider::closestTickMarkValue(double value) const {
    if (numberOfTickMarks <= 1 || maxValue == minValue) return minValue;
    const double f = (value - minValue) / (maxValue - minValue);
    // The index is clamped, so values outside the range land on the end ticks.
    const int index = std::clamp(static_cast<int>(std::lround(f * (numberOfTickMarks - 1))), 0, numberOfTickMarks - 1);
    return tickMarkValue(index);
}

double Slider::fraction() const {
    if (maxValue == minValue) return 0;
    // Clamped so that drawing always gets a fraction between 0 and 1.
    return std::clamp((doubleValue() - minValue) / (maxValue - minValue), 0.0, 1.0);
}

Point Slider::trackStart() const {
    const Rect b = bounds();
    const double half = look()->sliderKnobSize() / 2;
    // Flipped: the minimum sits at the bottom of a vertical slider.
    return isVertical() ? Point{b.midX(), b.maxY() - half} : Point{b.minX() + half, b.midY()};
}

Point Slider::trackEnd() const {
    const Rect b = bounds();
    const double half = look()->sliderKnobSize() / 2;
    // For a vertical slider the maximum end is at the top, the opposite end from trackStart.
    return isVertical() ? Point{b.midX(), b.minY() + half} : Point{b.maxX() - half, b.midY()};
}

Point Slider::tickMarkPosition(int index) const {
    const double f = numberOfTickMarks <= 1 ? 0 : static_cast<double>(index) / (numberOfTickMarks - 1);
    const Point a = trackStart(), b = trackEnd();
    return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
}

Rect Slider::knobRect() const {
    const double size = look()->sliderKnobSize();
    const double f = fraction();
    const Point a = trackStart(), b = trackEnd();
    return {a.x + (b.x - a.x) * f - size / 2, a.y + (b.y - a.y) * f - size / 2, size, size};
}

double Slider::valueAt(Point point) const {
    const Point a = trackStart(), b = trackEnd();
    // Measured upwards for a vertical slider because its start is at the larger y. A track with no
    // length gives minValue.
    const double length = isVertical() ? a.y - b.y : b.x - a.x;
    if (length <= 0) return minValue;
    const double along = isVertical() ? a.y - point.y : point.x - a.x;
    // Example: a track from x 10 to 110 with a point at x 35 gives minValue + 0.25·range.
    return minValue + (maxValue - minValue) * std::clamp(along / length, 0.0, 1.0);
}

Size Slider::fittingSize() const {
    // Adds one extra point of thickness when tick marks are drawn below or beside the knob.
    const double thickness = look()->sliderKnobSize() + (numberOfTickMarks > 0 ? 6 : 5);
    return isVertical() ? Size{thickness, frame().size.height} : Size{frame().size.width, thickness};
}

void Slider::draw(const Rect&) {
    look()->drawSlider(*this, bounds());
}

void Slider::moveTo(double value, bool sendsAction) {
    const double before = doubleValue();
    setDoubleValue(value);
    // The comparison happens after snapping, so a drag that stays on one tick sends nothing.
    if (sendsAction && doubleValue() != before) sendAction();
}

void Slider::mouseDown(const Event& event) {
    if (!isEnabled()) return;
    const Point p = convertFrom(event.locationInWindow, nullptr);
    const Rect knob = knobRect();
    grabOffset_ = 0;
    // A press on the knob keeps its offset from the centre. A press elsewhere leaves the offset at
    // 0, so the knob's centre jumps to the pointer.
    if (mouse(p, knob)) grabOffset_ = isVertical() ? p.y - knob.midY() : p.x - knob.midX();
    tracking_ = true;
    setHighlighted(true);
    const Point centre = isVertical() ? Point{p.x, p.y - grabOffset_} : Point{p.x - grabOffset_, p.y};
    // A non-continuous slider changes its value silently while tracking; mouseUp sends the action
    // once.
    moveTo(valueAt(centre), isContinuous);
}

void Slider::mouseDragged(const Event& event) {
    if (!tracking_) return;
    const Point p = convertFrom(event.locationInWindow, nullptr);
    const Point centre = isVertical() ? Point{p.x, p.y - grabOffset_} : Point{p.x - grabOffset_, p.y};
    moveTo(valueAt(centre), isContinuous);
}

void Slider::mouseUp(const Event&) {
    if (!tracking_) return;
    tracking_ = false;
    setHighlighted(false);
    // Sends on release whether or not the value changed.
    sendAction();
}

void Slider::stepBy(int direction) {
    if (!isEnabled()) return;
    double next;
    // With ticks, the step goes from the tick nearest the current value to its neighbour, clamped
    // at the ends. Without ticks it moves by a twentieth of the range, for example 0.05 on 0…1,
    // and setDoubleValue clamps the result.
    if (numberOfTickMarks > 1) {
        int index = 0;
        double best = INFINITY;
        for (int i = 0; i < numberOfTickMarks; ++i)
            if (double d = std::abs(tickMarkValue(i) - doubleValue()); d < best) best = d, index = i;
        next = tickMarkValue(std::clamp(index + direction, 0, numberOfTickMarks - 1));
    } else {
        next = doubleValue() + direction * (maxValue - minValue) / 20;
    }
    moveTo(next, true);
}

void Slider::keyDown(const Event& event) {
    if (isEnabled()) {
        // Right and up increase the value, left and down decrease it. Other keys, and every key
        // while disabled, go to Control.
        if (event.keyCode == KeyCode::right || event.keyCode == KeyCode::up) return stepBy(1);
        if (event.keyCode == KeyCode::left || event.keyCode == KeyCode::down) return stepBy(-1);
    }
    Control::keyDown(event);
}

bool Slider::stepValue(int direction) {
    stepBy(direction);
    // Always reports the step as handled, even when the slider is disabled or already at an end.
    return true;
}

}  // namespace zevro::platform::ui
