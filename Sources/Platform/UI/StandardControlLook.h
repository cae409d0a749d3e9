#pragma once

#include "Platform/UI/ControlLook.h"
#include "Platform/UI/ControlPalette.h"

namespace zevro::platform::ui {

class Control;

/// The default flat look in the colours of a palette.
class StandardControlLook : public ControlLook {
public:
    explicit StandardControlLook(ControlPalette palette) : palette_(palette) {}
    const ControlPalette& palette() const { return palette_; }

    void drawButton(const Button& button, const Rect& bounds) override;
    void drawMenu(const Menu& menu, int highlighted, const Rect& bounds) override;
    void drawPopUpButton(const PopUpButton& button, const Rect& bounds) override;
    void drawStepper(const Stepper& stepper, const Rect& bounds) override;
    void drawSlider(const Slider& slider, const Rect& bounds) override;
    void drawTextField(const TextField& field, const Rect& bounds) override;
    double sliderKnobSize() const override { return 16; }

    static constexpr double markSize = 14;
    static constexpr double cornerRadius = 5;

protected:
    /// A colour dimmed when the control is disabled.
    Color enabledOr(const Control& control, const Color& color) const;
    void fillRounded(const Rect& rect, double radius, const Color& fill, const Color& border) const;

private:
    void drawMark(const Button& button, const Rect& box);
    ControlPalette palette_;
};

/// A field's text, placeholder, selection, composing underline and caret
/// in its text rectangle, in a palette's colours.
void drawTextFieldInterior(const TextField& field, const ControlPalette& palette);

/// The palette of the standard look, for views the layer draws itself
/// (menu bar, tables); the light palette when the look is not a standard one.
ControlPalette currentControlPalette();
/// The plain strip behind a row of titles (menu bar, table header): field
/// background with a one-point border line along the bottom (flipped views).
void drawBarBackground(const Rect& bounds);

}  // namespace zevro::platform::ui
