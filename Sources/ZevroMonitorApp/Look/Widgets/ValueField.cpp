/*
 * A numeric field drawn as text that the user changes by dragging, scrolling or typing. Drag and
 * scroll results pass through `applyUserValue`, which clamps the value and reports it only when it
 * changed. Typed text is handled by `commitEditor`, which always reports. The text editor is a
 * hidden subview. It is added and focused on a double click and removed again on Return, Escape or
 * commit. The `ending_` flag stops the focus change during removal from committing a second time.
 */
#include "ZevroMonitorApp/Look/Widgets/ValueField.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "Platform/Text/NumberText.h"
#include "Platform/UI/Window.h"
#include "ZevroMonitorApp/Look/LayoutRecorder.h"
#include "ZevroMonitorApp/Look/MetalStyle.h"
#include "ZevroMonitorApp/Look/Theme.h"
#include "ZevroMonitorApp/Look/Widgets/WidgetLook.h"

namespace zevro {

using platform::ui::AttributedString;
using platform::ui::BezierPath;
using platform::ui::Color;
using platform::ui::FontWeight;
using platform::ui::Rect;
using platform::ui::TextAttributes;

namespace {

// Converts commas to dots, trims spaces and tabs, drops one leading '+' that `from_chars` would
// reject, and requires the whole string to parse. " 1,5 " gives 1.5, while "1.5dB" and an empty
// string give none.
std::optional<double> parseNumber(std::string_view text) {
    std::string s(text);
    std::replace(s.begin(), s.end(), ',', '.');
    std::size_t first = s.find_first_not_of(" \t"), last = s.find_last_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    s = s.substr(first, last - first + 1);
    if (s.front() == '+') s.erase(0, 1);
    double value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Rounds to the nearest multiple of the step, so step 0.1 turns 1.26 into about 1.3. A step of
// zero or less leaves the value unchanged.
double snapped(double value, double step) { return step > 0 ? std::round(value / step) * step : value; }

platform::ui::Font numberFont() { return WidgetLook::monospacedFont(11, FontWeight::regular); }
platform::ui::Font unitFont() { return WidgetLook::interfaceFont(9, FontWeight::regular); }

}  // namespace

// The starting value is stored as given, not clamped. The default frame is 66 by 28.
ValueField::ValueField(double value, double min, double max, double step, int decimals, std::string unit)
    : View(Rect(0, 0, 66, 28)), value_(value), min_(min), max_(max), step_(step), decimals_(decimals),
      unit_(std::move(unit)), editor_(std::make_shared<platform::ui::TextField>()) {
    wantsLayer = true;
    editor_->setFont(WidgetLook::monospacedFont(11, FontWeight::regular));
    const ThemePalette palette = Theme::current();
    editor_->textColor = palette.ink;
    editor_->backgroundColor = palette.bg;
    editor_->drawsBackground = true;
    editor_->isBezeled = false;
    editor_->isEditable = true;
    editor_->setAlignment(platform::ui::ParagraphStyle::Align::right);
    editor_->setHidden(true);
    // As delegate the field receives the editor's Escape and Return commands through `doCommand`.
    // The action commits when editing ends.
    editor_->delegate = this;
    editor_->action = [this](platform::ui::Control&) { commitEditor(); };
}

// The editor is shared, and its action captures `this`. Both links are cleared so nothing calls
// back into a destroyed field.
ValueField::~ValueField() {
    editor_->delegate = nullptr;
    editor_->action = nullptr;
}

// NaN becomes the minimum. The upper bound is at least `min_`, which keeps `std::clamp`'s lo ≤ hi
// rule. With min 5 and max 2, every value becomes 5.
double ValueField::clamped(double value) const {
    if (std::isnan(value)) return min_;
    return std::clamp(value, min_, std::max(min_, max_));
}

void ValueField::setValue(double value) {
    value_ = clamped(value);
    setNeedsDisplay(true);
}

void ValueField::setEnabled(bool enabled) { WidgetLook::assignEnabled(*this, enabled_, enabled); }

void ValueField::applyUserValue(double value) {
    const double result = clamped(value);
    // Dragging further past a bound gives the same clamped result, so nothing is reported again.
    if (result == value_) return;
    setValue(result);
    if (auto action = onChange) action(value_);
}

void ValueField::setStringValue(std::string_view text) {
    if (auto parsed = parseNumber(text)) applyUserValue(*parsed);
}

std::string ValueField::formatNumber(double value) const {
    // Negative decimals count as 0. With one decimal, 2.0 prints as "2" and 1.50 as "1.5". With
    // zero decimals no trimming happens, so "1000" keeps its zeros.
    std::string text = platform::fixedText(value, std::max(decimals_, 0));
    if (decimals_ < 1 || text.find('.') == std::string::npos) return text;
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

platform::ui::Size ValueField::intrinsicContentSize() const { return {std::max(frame().width(), 32.0), 28}; }

void ValueField::sizeToFit() { WidgetLook::sizeToFit(*this); }

Rect ValueField::unitRect() const {
    const Rect b = bounds();
    // With no unit the rect has zero size at the right padding, so `numberRect` reserves nothing
    // for it.
    if (unit_.empty()) return {b.maxX() - 6, b.midY(), 0, 0};
    const auto size = measure(unit_, unitFont());
    return {b.maxX() - 6 - size.width, b.midY() - size.height / 2, size.width, size.height};
}

Rect ValueField::numberRect() const {
    const Rect b = bounds();
    const auto size = measure(formatNumber(value_), numberFont());
    const double u = unit_.empty() ? 0 : unitRect().width();
    const double g = unit_.empty() ? 0 : 4;
    // The number ends 6 pt from the right edge, with a 4 pt gap before the unit. Bounds 66 wide, a
    // unit 12 wide and a number 30 wide give x = 66 − 6 − 4 − 12 − 30 = 14 and width min(38, 30) =
    // 30.
    const double width = std::min(std::max(b.width() - 12 - g - u, 10.0), size.width);
    return {b.maxX() - 6 - g - u - size.width, b.midY() - size.height / 2, width, size.height};
}

void ValueField::draw(const Rect&) {
    const ThemePalette palette = Theme::current();
    const Rect b = bounds();
    Color number = palette.ink, unit = palette.muted;
    // The desk style takes precedence, then the machined look, then a plain rounded fill. Only the
    // desk path dims the text for the disabled state.
    if (const WidgetDeskStyle* desk = WidgetLook::desk()) {
        desk->drawGlass(b, 4);
        const auto swatch = desk->swatch();
        number = swatch ? swatch->displayInk : (palette.screen ? palette.screen->ink : palette.ink);
        unit = swatch ? swatch->dim : palette.muted;
        const double alpha = WidgetLook::legendAlpha(enabled_);
        number = number.withAlpha(number.alpha() * alpha);
        unit = unit.withAlpha(unit.alpha() * alpha);
    } else if (palette.material == ThemeMaterial::machined) {
        // When `bakedCheck` answers true, only the layout record is written and no screen is
        // drawn.
        if (WidgetLook::bakedCheck("screen", *this, b))
            LayoutRecorder::record("screen", "", b, 8);
        else
            MetalStyle::drawScreen(b, 8);  // records itself
        if (palette.screen) {
            number = palette.screen->ink;
            unit = palette.screen->muted;
        }
    } else {
        WidgetLook::fill(BezierPath::roundedRect(b.insetBy(0.5, 0.5), 8, 8), palette.soft);
    }
    TextAttributes numberAttributes;
    numberAttributes.font = numberFont();
    numberAttributes.color = number;
    AttributedString(formatNumber(value_), numberAttributes).draw(numberRect());
    TextAttributes unitAttributes;
    unitAttributes.font = unitFont();
    unitAttributes.color = unit;
    if (!unit_.empty()) AttributedString(unit_, unitAttributes).draw(unitRect());
}

void ValueField::mouseDown(const platform::ui::Event& event) {
    if (!enabled_) return;
    // A double click opens the text editor instead of starting a drag.
    if (event.clickCount > 1) {
        beginEditing();
        return;
    }
    dragging_ = true;
    // A nil view converts from window coordinates. The view is flipped, so moving the mouse up
    // gives a positive `d` in `mouseDragged` and raises the value.
    dragStartY_ = convertFrom(event.locationInWindow, nullptr).y;
    dragStartValue_ = value_;
    // Clears the window's first responder so no other control keeps keyboard focus during the
    // drag.
    if (auto* w = window()) w->makeFirstResponder(nullptr);
}

void ValueField::mouseDragged(const platform::ui::Event& event) {
    if (!enabled_ || !dragging_) return;
    const double d = dragStartY_ - convertFrom(event.locationInWindow, nullptr).y;
    // Holding Option makes each step ten times finer.
    const double f = event.modifierFlags.option ? 0.1 : 1;
    double result;
    if (stepForValue) {
        // The distance in points becomes a whole number of steps, and the step is asked again
        // after each one. In the gallery frequency field, 990 dragged up 3 points gives 1000 (step
        // 10), then 1100 and 1200 (step 100).
        const double n = std::nearbyint(std::abs(d));  // ties to even
        result = dragStartValue_;
        for (double i = 0; i < n; ++i) {
            const double s = stepForValue(result) * f;
            if (s > 0) result = clamped(result + (d >= 0 ? s : -s));
        }
        // The result is snapped to the step that applies at its final value.
        const double s = stepForValue(result) * f;
        if (s > 0) result = snapped(result, s);
    } else {
        // Moves one step per point: 7 points up from 0 with step 0.1 gives 0.7.
        const double s = step_ * f;
        result = dragStartValue_ + d * s;
        if (step_ > 0) result = snapped(result, s);
    }
    applyUserValue(result);
}

void ValueField::mouseUp(const platform::ui::Event&) { dragging_ = false; }

void ValueField::scrollWheel(const platform::ui::Event& event) {
    if (!enabled_ || event.scrollingDeltaY == 0) return;
    // Precise deltas move a tenth of a step per unit, so 25 gives 2.5 steps. Line-based wheels
    // move 3 steps per event in the delta's direction.
    const double a = event.hasPreciseScrollingDeltas ? event.scrollingDeltaY / 10 : std::copysign(3.0, event.scrollingDeltaY);
    const double f = event.modifierFlags.option ? 0.1 : 1;
    double result;
    if (stepForValue) {
        const double s = stepForValue(value_) * f;
        // Rounds to a multiple of the step at the current value, and `applyUserValue` then clamps
        // it. A value of 1000 with step 100 and 3 steps up gives 1300.
        result = s * std::round((value_ + s * a) / s);
    } else {
        const double s = step_ * f;
        result = value_ + s * a;
        if (step_ > 0) result = snapped(result, s);
    }
    applyUserValue(result);
}

bool ValueField::doCommand(platform::ui::TextField&, std::string_view selector) {
    // Escape cancels and Return commits. Any other command returns false, so the editor handles it
    // itself.
    if (selector == "cancelOperation:") {
        cancelEditor();
        return true;
    }
    if (selector == "insertNewline:") {
        commitEditor();
        return true;
    }
    return false;
}

void ValueField::beginEditing() {
    // The editor is attached only while editing, and `isEditing` tests for that attachment.
    if (!editor_->superview()) addSubview(editor_);
    editor_->setStringValue(formatNumber(value_));
    editor_->setFrame(bounds());
    editor_->setHidden(false);
    editor_->setAlphaValue(1);
    auto* w = window();
    // With no window, or when focus is refused, the editor stays shown but unfocused and its text
    // is not selected.
    if (!w || !w->makeFirstResponder(editor_.get())) return;
    if (auto* fieldEditor = editor_->currentEditor()) fieldEditor->selectAll();
}

void ValueField::endEditor() {
    ending_ = true;  // leaving the editor commits it again otherwise
    // Focus first: hiding a focused view drops its focus without ending its edit.
    if (auto* w = window(); w && w->firstResponder() == editor_.get()) w->makeFirstResponder(nullptr);
    editor_->setHidden(true);
    // Detaching the editor ends `isEditing`.
    editor_->removeFromSuperview();
    ending_ = false;
}

void ValueField::commitEditor() {
    if (ending_) return;
    // Prefers the active field editor's text and falls back to the stored string.
    const std::string text = editor_->currentEditor() ? editor_->currentEditor()->text() : editor_->stringValue();
    // Text that does not parse keeps the current value. Unlike drag and scroll, this path reports
    // even when the value is unchanged.
    setValue(parseNumber(text).value_or(value_));
    endEditor();
    // The report comes after the editor is closed.
    if (auto action = onChange) action(value_);
}

void ValueField::cancelEditor() {
    if (ending_) return;
    endEditor();
}

// Replaces the whole editor text, then sends the command through the same delegate path as a key
// press.
std::optional<double> ValueField::dispatchEditorCommandForTest(std::string_view text, std::string_view selector) {
    auto* fieldEditor = editor_->currentEditor();
    if (!fieldEditor) return std::nullopt;
    fieldEditor->selectAll();
    editor_->insertText(text);
    editor_->doCommand(selector);
    return value_;
}

}  // namespace zevro
