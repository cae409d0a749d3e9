#pragma once

#include <memory>
#include <optional>

#include "Platform/UI/Rect.h"
#include "Platform/UI/Size.h"

namespace zevro::platform::ui {

class Button;
class Menu;
class PopUpButton;
class Slider;
class Stepper;
class TextField;

/// Draws the standard controls. Controls hold one and can swap it for
/// another (a skin); the state it draws comes from the control itself, so
/// swapping is idempotent and loses nothing.
class ControlLook {
public:
    virtual ~ControlLook() = default;

    virtual void drawButton(const Button& button, const Rect& bounds) = 0;
    /// One menu panel; rows come from `MenuTracker::itemRect`.
    virtual void drawMenu(const Menu& menu, int highlighted, const Rect& bounds) = 0;
    virtual void drawPopUpButton(const PopUpButton& button, const Rect& bounds) = 0;
    virtual void drawStepper(const Stepper& stepper, const Rect& bounds) = 0;
    virtual void drawSlider(const Slider& slider, const Rect& bounds) = 0;
    /// Bezel, background, text or placeholder, selection and caret.
    virtual void drawTextField(const TextField& field, const Rect& bounds) = 0;
    /// Side of the square a slider's knob occupies; the track is inset by
    /// half of it so the knob stays inside at both ends.
    virtual double sliderKnobSize() const = 0;
    /// Where a field's text sits inside its bounds (the field editor too);
    /// none keeps the field's own insets.
    virtual std::optional<Size> textFieldInsets(const TextField&) const { return std::nullopt; }

    static std::shared_ptr<ControlLook> light();
    static std::shared_ptr<ControlLook> dark();
    /// The look new controls start with (light unless replaced).
    static std::shared_ptr<ControlLook> standard();
    static void setStandard(std::shared_ptr<ControlLook> look);
};

}  // namespace zevro::platform::ui
