#pragma once

#include <string>

#include "Platform/UI/Control.h"

namespace zevro::platform::ui {

/// Push button, toggle, check box or radio button. The number value is the
/// state: 0 off, 1 on, -1 mixed.
class Button : public Control {
public:
    enum class Type { momentaryPushIn, toggle, switchBox, radio };
    enum class State { off, on, mixed };

    Button();
    Button(const Rect& frame, std::string title, Type type = Type::momentaryPushIn);
    static std::shared_ptr<Button> checkbox(std::string title);
    static std::shared_ptr<Button> radio(std::string title);

    Type type() const { return type_; }
    void setType(Type type);
    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    State state() const { return state_; }
    void setState(State state);
    /// Lets a click step through mixed (off → on → mixed → off).
    bool allowsMixedState = false;
    bool isBordered = true;

    std::string stringValue() const override;
    void setStringValue(std::string value) override;
    void setDoubleValue(double value) override;

    /// What a completed click does: changes the state by type, then runs
    /// the action. A radio button turns its radio siblings off.
    void performClick();

    Size fittingSize() const override;
    void draw(const Rect& dirty) override;
    void mouseDown(const Event& event) override;
    void mouseDragged(const Event& event) override;
    void mouseUp(const Event& event) override;
    void keyDown(const Event& event) override;
    bool acceptsFirstResponder() const override { return isEnabled(); }
    bool accessibilityPerformPress() override;
    std::string accessibilityRole() const override;
    std::optional<AccessibilityValue> accessibilityValue() const override;

private:
    void storeState(State state);
    bool insideBounds(const Event& event) const;
    Type type_ = Type::momentaryPushIn;
    std::string title_;
    State state_ = State::off;
};

}  // namespace zevro::platform::ui
