/*
 * Implements push buttons, toggles, check boxes and radio buttons, whose state lives in the
 * control value as 0, 1 or -1. Mouse down and drag highlight the button while the pointer is
 * inside it. A release inside, the space key or an accessibility press runs performClick, which
 * changes the state by type and then sends the action.
 */
#include "Platform/UI/Button.h"

#include <algorithm>
#include <cmath>

#include "Platform/UI/AttributedString.h"
#include "Platform/UI/KeyCode.h"
#include "Platform/UI/StandardControlLook.h"

namespace zevro::platform::ui {

namespace {

double numberFor(Button::State state) {
    switch (state) {
        case Button::State::on: return 1;
        case Button::State::mixed: return -1;
        case Button::State::off: break;
    }
    return 0;
}

// Any positive value is on and any negative one is mixed, so 0.5 is on and -2 is mixed; NaN fails
// both tests and gives off.
Button::State stateFor(double value) {
    if (value > 0) return Button::State::on;
    if (value < 0) return Button::State::mixed;
    return Button::State::off;
}

}  // namespace

Button::Button() : Button(Rect(), {}) {}

Button::Button(const Rect& frame, std::string title, Type type) : Control(frame), type_(type), title_(std::move(title)) {
    storeState(State::off);
}

std::shared_ptr<Button> Button::checkbox(std::string title) {
    auto button = std::make_shared<Button>(Rect(), std::move(title), Type::switchBox);
    button->sizeToFit();
    return button;
}

std::shared_ptr<Button> Button::radio(std::string title) {
    auto button = std::make_shared<Button>(Rect(), std::move(title), Type::radio);
    button->sizeToFit();
    return button;
}

void Button::setType(Type type) {
    type_ = type;
    setNeedsDisplay(true);
}

void Button::setTitle(std::string title) {
    if (title == title_) return;
    title_ = std::move(title);
    setNeedsDisplay(true);
}

void Button::setState(State state) {
    // When mixed is not allowed, a mixed request becomes on, so setDoubleValue(-1) turns the
    // button on.
    if (state == State::mixed && !allowsMixedState) state = State::on;
    storeState(state);
}

// Writes the state together with its number and text and skips the mixed check, so clicks and
// radio resets go straight through.
void Button::storeState(State state) {
    state_ = state;
    storeValue(formatNumber(numberFor(state)), numberFor(state));
}

std::string Button::stringValue() const {
    return formatNumber(numberFor(state_));
}

void Button::setStringValue(std::string value) {
    Control::setStringValue(std::move(value));
    // The base parses the text and its number picks the state, which then rewrites the text: "yes"
    // parses as 0 and ends as "0", which is off.
    setState(stateFor(Control::doubleValue()));
}

void Button::setDoubleValue(double value) {
    setState(stateFor(value));
}

void Button::performClick() {
    if (!isEnabled()) return;
    switch (type_) {
        case Type::momentaryPushIn: break;
        case Type::toggle:
        case Type::switchBox:
            // Off goes to on; on goes to mixed only when mixed is allowed; mixed, or on without
            // mixed allowed, goes to off.
            if (state_ == State::off) storeState(State::on);
            else if (state_ == State::on && allowsMixedState) storeState(State::mixed);
            else storeState(State::off);
            break;
        case Type::radio:
            storeState(State::on);
            if (superview())
                for (auto& sibling : superview()->subviews()) {
                    auto* other = dynamic_cast<Button*>(sibling.get());
                    // Siblings are stored off directly, so their own actions don't run.
                    if (other && other != this && other->type_ == Type::radio) other->storeState(State::off);
                }
            break;
    }
    // Runs for every type, even a momentary push whose state never changes.
    sendAction();
}

Size Button::fittingSize() const {
    const Size text = AttributedString(title_, textAttributes(Color::black())).size();
    if (type_ == Type::switchBox || type_ == Type::radio)
        return {std::ceil(StandardControlLook::markSize + 6 + text.width), std::max(18.0, std::ceil(text.height))};
    return {std::ceil(text.width + 28), std::max(24.0, std::ceil(text.height + 8))};
}

void Button::draw(const Rect&) {
    look()->drawButton(*this, bounds());
}

bool Button::insideBounds(const Event& event) const {
    return mouse(convertFrom(event.locationInWindow, nullptr), bounds());
}

void Button::mouseDown(const Event& event) {
    if (!isEnabled()) return;
    setHighlighted(insideBounds(event));
}

void Button::mouseDragged(const Event& event) {
    if (!isEnabled()) return;
    setHighlighted(insideBounds(event));
}

void Button::mouseUp(const Event& event) {
    if (!isEnabled()) return;
    // The highlight clears on every release, but the click counts only when the release is inside.
    setHighlighted(false);
    if (insideBounds(event)) performClick();
}

void Button::keyDown(const Event& event) {
    if (isEnabled() && event.keyCode == KeyCode::space) {
        performClick();
        return;
    }
    Control::keyDown(event);
}

bool Button::accessibilityPerformPress() {
    if (!isEnabled()) return false;
    performClick();
    return true;
}

std::string Button::accessibilityRole() const {
    // A role set on the control wins over the one implied by the type.
    if (auto role = Control::accessibilityRole(); !role.empty()) return role;
    switch (type_) {
        case Type::switchBox: return "checkBox";
        case Type::radio: return "radioButton";
        default: return "button";
    }
}

std::optional<AccessibilityValue> Button::accessibilityValue() const {
    if (type_ == Type::momentaryPushIn) return std::nullopt;
    return numberFor(state_);
}

}  // namespace zevro::platform::ui
