/*
 * Implements the shared control state: the enabled and highlight flags, font, alignment, look, and
 * a value kept both as text and as a number. Every value setter ends in storeValue, which redraws
 * only when something really changes.
 */
#include "Platform/UI/Control.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace zevro::platform::ui {

Control::Control() : Control(Rect()) {}

Control::Control(const Rect& frame) : View(frame), look_(ControlLook::standard()) {}

void Control::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    // A disabled control cannot stay drawn pressed.
    if (!enabled) highlighted_ = false;
    setNeedsDisplay(true);
}

void Control::setFont(const Font& font) {
    font_ = font;
    invalidateIntrinsicContentSize();
    setNeedsDisplay(true);
}

void Control::setAlignment(ParagraphStyle::Align alignment) {
    alignment_ = alignment;
    setNeedsDisplay(true);
}

void Control::setStringValue(std::string value) {
    const char* begin = value.c_str();
    char* end = nullptr;
    const double parsed = std::strtod(begin, &end);
    // Text that doesn't start with a number, or that parses to infinity or NaN, gives 0 while the
    // text itself is kept; "12px" gives 12.
    storeValue(std::move(value), end == begin || !std::isfinite(parsed) ? 0 : parsed);
}

void Control::setDoubleValue(double value) {
    storeValue(formatNumber(value), value);
}

int Control::intValue() const {
    const double v = doubleValue();
    if (!std::isfinite(v)) return 0;
    // Rounds half away from zero, so 2.5 gives 3 and -2.5 gives -3; a non-finite value gives 0.
    return static_cast<int>(std::lround(v));
}

void Control::storeValue(std::string text, double number) {
    if (text == text_ && number == number_) return;
    text_ = std::move(text);
    number_ = number;
    setNeedsDisplay(true);
}

void Control::setLook(std::shared_ptr<ControlLook> look) {
    look_ = look ? std::move(look) : ControlLook::standard();
    setNeedsDisplay(true);
}

void Control::sizeToFit() {
    setFrameSize(fittingSize());
}

void Control::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    setNeedsDisplay(true);
}

void Control::sendAction() {
    if (enabled_ && action) action(*this);
}

TextAttributes Control::textAttributes(const Color& color) const {
    TextAttributes attributes;
    attributes.font = font_;
    attributes.color = color;
    attributes.paragraph.align = alignment_;
    return attributes;
}

std::string Control::formatNumber(double value) {
    // Zero and negative zero compare equal, so both print "0".
    if (value == 0) return "0";  // no "-0"
    char buffer[64];
    // to_chars without a format gives the shortest text that reads back to the same value, so 0.1
    // prints "0.1".
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace zevro::platform::ui
