/*
 * Each override hands the request unchanged to the standard look. A subclass that redraws one
 * control family therefore still draws every other family, and reports the knob size, exactly as
 * the standard look would.
 */
#include "ZevroMonitorApp/Look/MachinedCell.h"

namespace zevro {

using platform::ui::ControlLook;
using platform::ui::Rect;

void MachinedCell::drawButton(const platform::ui::Button& button, const Rect& bounds) {
    ControlLook::standard()->drawButton(button, bounds);
}
void MachinedCell::drawMenu(const platform::ui::Menu& menu, int highlighted, const Rect& bounds) {
    ControlLook::standard()->drawMenu(menu, highlighted, bounds);
}
void MachinedCell::drawPopUpButton(const platform::ui::PopUpButton& button, const Rect& bounds) {
    ControlLook::standard()->drawPopUpButton(button, bounds);
}
void MachinedCell::drawStepper(const platform::ui::Stepper& stepper, const Rect& bounds) {
    ControlLook::standard()->drawStepper(stepper, bounds);
}
void MachinedCell::drawSlider(const platform::ui::Slider& slider, const Rect& bounds) {
    ControlLook::standard()->drawSlider(slider, bounds);
}
void MachinedCell::drawTextField(const platform::ui::TextField& field, const Rect& bounds) {
    ControlLook::standard()->drawTextField(field, bounds);
}
// No cell shown here overrides this, so every machined slider reports the standard look's knob
// size.
double MachinedCell::sliderKnobSize() const { return ControlLook::standard()->sliderKnobSize(); }

}  // namespace zevro
