#pragma once

#include "Platform/UI/ControlLook.h"

namespace zevro {

/// Base of the machined cells: a look for one family of standard controls.
/// Each cell redraws its own family; anything else it is asked to draw
/// goes to the standard look, so behaviour and state stay the control's.
class MachinedCell : public platform::ui::ControlLook {
public:
    void drawButton(const platform::ui::Button& button, const platform::ui::Rect& bounds) override;
    void drawMenu(const platform::ui::Menu& menu, int highlighted, const platform::ui::Rect& bounds) override;
    void drawPopUpButton(const platform::ui::PopUpButton& button, const platform::ui::Rect& bounds) override;
    void drawStepper(const platform::ui::Stepper& stepper, const platform::ui::Rect& bounds) override;
    void drawSlider(const platform::ui::Slider& slider, const platform::ui::Rect& bounds) override;
    void drawTextField(const platform::ui::TextField& field, const platform::ui::Rect& bounds) override;
    double sliderKnobSize() const override;
};

}  // namespace zevro
