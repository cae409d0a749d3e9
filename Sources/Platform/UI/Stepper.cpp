/*
 * Stepper control that keeps its value inside minValue–maxValue and changes it by increment from
 * arrow clicks, held arrows and the up and down keys. Every value path goes through
 * setDoubleValue, which clamps. A press steps at once, then a one-shot timer starts a repeating
 * one; mouseDragged pauses the repeat by zeroing pressed_ and mouseUp stops it.
 */
#include "Platform/UI/Stepper.h"

#include <algorithm>

#include "Platform/UI/KeyCode.h"

namespace zevro::platform::ui {

Stepper::Stepper() : Stepper(Rect(0, 0, 15, 22)) {}

Stepper::Stepper(const Rect& frame) : Control(frame) {}

Stepper::~Stepper() = default;

double Stepper::clamped(double value) const {
    // The upper bound is never below minValue, which std::clamp needs; with min 10 and max 5, a
    // value of 7 becomes 10.
    return std::clamp(value, minValue, std::max(minValue, maxValue));
}

void Stepper::setDoubleValue(double value) {
    Control::setDoubleValue(clamped(value));
}

void Stepper::setStringValue(std::string value) {
    Control::setStringValue(std::move(value));
    // Re-applies the parsed number so text input is clamped too.
    setDoubleValue(Control::doubleValue());
}

void Stepper::step(int direction) {
    if (!isEnabled() || direction == 0) return;
    const double current = doubleValue();
    double next = current + (direction > 0 ? increment : -increment);
    // With min 0, max 100, increment 1 and value 100, stepping up gives 101 and wraps to 0;
    // without wrapping it stays 100 and the early return sends no action.
    if (next > maxValue) next = valueWraps ? minValue : maxValue;
    else if (next < minValue) next = valueWraps ? maxValue : minValue;
    if (next == current) return;
    setDoubleValue(next);
    sendAction();
}

void Stepper::draw(const Rect&) {
    look()->drawStepper(*this, bounds());
}

int Stepper::arrowAt(const Event& event) const {
    const Point p = convertFrom(event.locationInWindow, nullptr);
    if (!mouse(p, bounds())) return 0;
    return p.y < bounds().midY() ? 1 : -1;  // flipped: the upper half steps up
}

void Stepper::mouseDown(const Event& event) {
    if (!isEnabled()) return;
    pressed_ = held_ = arrowAt(event);
    setNeedsDisplay(true);
    if (pressed_ == 0) return;
    step(pressed_);
    if (!autorepeat) return;
    const int direction = pressed_;
    // The timers hold only a weak reference, so a destroyed stepper stops the repeat.
    auto self = weakRef<Stepper>();
    repeat_ = std::make_unique<platform::Timer>(repeatDelay, false, [self, direction] {
        auto* stepper = self.get();
        if (!stepper) return;
        // Checks pressed_ so a drag off the arrow skips steps without stopping the timer.
        if (stepper->pressed_ == direction) stepper->step(direction);
        stepper->repeat_ = std::make_unique<platform::Timer>(repeatInterval, true, [self, direction] {
            if (auto* s = self.get(); s && s->pressed_ == direction) s->step(direction);
        });
    });
}

void Stepper::mouseDragged(const Event& event) {
    // Leaving the arrow pauses the repeat; coming back resumes it.
    const int now = arrowAt(event) == held_ ? held_ : 0;
    if (now == pressed_) return;
    pressed_ = now;
    setNeedsDisplay(true);
}

void Stepper::mouseUp(const Event&) {
    stopRepeating();
}

void Stepper::stopRepeating() {
    pressed_ = held_ = 0;
    repeat_.reset();
    setNeedsDisplay(true);
}

void Stepper::keyDown(const Event& event) {
    if (isEnabled() && (event.keyCode == KeyCode::up || event.keyCode == KeyCode::down)) {
        step(event.keyCode == KeyCode::up ? 1 : -1);
        return;
    }
    Control::keyDown(event);
}

bool Stepper::stepValue(int direction) {
    step(direction);
    return true;
}

}  // namespace zevro::platform::ui
