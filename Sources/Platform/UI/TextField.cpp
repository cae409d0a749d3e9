/*
 * Implements a text field that shows its string value as a label or bezeled box and, while first
 * responder, edits it through a FieldEditor. becomeFirstResponder creates the editor with all text
 * selected and records editStart_. Keys, clicks and drags then become editor commands, inserted or
 * marked text, and selection changes. scrollToCaret keeps the horizontal offset scroll_ so the
 * caret stays inside textRect. commit copies the editor text back to the control value. endEditing
 * commits, drops the editor, and sends the action only if the text differs from editStart_. The
 * delegate hears begin, change and end of editing, and can take any command first.
 */
#include "Platform/UI/TextField.h"

#include <algorithm>
#include <cmath>

#include "Platform/UI/Application.h"
#include "Platform/UI/KeyCode.h"
#include "Platform/UI/Window.h"

namespace zevro::platform::ui {

namespace {

/// The editing command a key stands for, if any.
std::optional<std::string_view> commandForKey(const Event& e) {
    // Navigation and editing keys map to commands under any modifier. Command-letter shortcuts are
    // checked only after them. Up and Home go to the line start, Down and End to its end.
    const bool shift = e.modifierFlags.shift, command = e.modifierFlags.command;
    switch (e.keyCode) {
        case KeyCode::returnKey:
        case KeyCode::keypadEnter: return "insertNewline:";
        case KeyCode::escape: return "cancelOperation:";
        case KeyCode::tab: return shift ? "insertBacktab:" : "insertTab:";
        case KeyCode::deleteKey: return "deleteBackward:";
        case KeyCode::forwardDelete: return "deleteForward:";
        case KeyCode::left:
            if (command) return shift ? "moveToBeginningOfLineAndModifySelection:" : "moveToBeginningOfLine:";
            return shift ? "moveLeftAndModifySelection:" : "moveLeft:";
        case KeyCode::right:
            if (command) return shift ? "moveToEndOfLineAndModifySelection:" : "moveToEndOfLine:";
            return shift ? "moveRightAndModifySelection:" : "moveRight:";
        case KeyCode::home:
        case KeyCode::up: return shift ? "moveToBeginningOfLineAndModifySelection:" : "moveToBeginningOfLine:";
        case KeyCode::end:
        case KeyCode::down: return shift ? "moveToEndOfLineAndModifySelection:" : "moveToEndOfLine:";
        default: break;
    }
    if (!command) return std::nullopt;
    // Keys with no known character become '\0' and match no shortcut.
    switch (characterForKeyCode(e.keyCode).value_or('\0')) {
        case 'a': return "selectAll:";
        case 'c': return "copy:";
        case 'x': return "cut:";
        case 'v': return "paste:";
        case 'z': return shift ? "redo:" : "undo:";
        default: return std::nullopt;
    }
}

// Commands that change the text. A non-editable field refuses these but still allows copy, select
// all and caret moves.
bool changesText(std::string_view selector) {
    for (std::string_view s : {"deleteBackward:", "deleteForward:", "cut:", "paste:", "undo:", "redo:"})
        if (s == selector) return true;
    return false;
}

}  // namespace

TextField::TextField() : TextField(Rect()) {}

TextField::TextField(const Rect& frame) : Control(frame) {}

std::shared_ptr<TextField> TextField::label(std::string text) {
    auto field = std::make_shared<TextField>();
    field->setStringValue(std::move(text));
    // A label is sized to fit its text.
    field->sizeToFit();
    return field;
}

std::string TextField::stringValue() const {
    // While editing, the editor's text is returned, which can differ from the committed value.
    return editor_ ? editor_->text() : Control::stringValue();
}

void TextField::setStringValue(std::string value) {
    // A plain string drops any attributed styling.
    attributed_.reset();
    Control::setStringValue(std::move(value));
    if (editor_) {
        editor_->setText(Control::stringValue());
        // Resetting editStart_ means a value set during editing does not count as a user change
        // when editing ends.
        editStart_ = editor_->text();
        scrollToCaret();
    }
    setNeedsDisplay(true);
}

void TextField::setDoubleValue(double value) {
    setStringValue(formatNumber(value));
}

void TextField::setAttributedStringValue(AttributedString value) {
    setStringValue(value.string());
    // Stored after setStringValue, because that call clears attributed_.
    attributed_ = std::move(value);
}

AttributedString TextField::attributedStringValue(const Color& color) const {
    // The attributed value is shown only when not editing. Editing draws plain attributes with
    // clipping so the text can scroll.
    if (attributed_ && !editor_) return *attributed_;
    TextAttributes attributes = textAttributes(textColor.value_or(color));
    attributes.paragraph.lineBreak = editor_ ? ParagraphStyle::Break::clip : lineBreakMode;
    return AttributedString(shownString(), attributes);
}

std::string TextField::shownString() const {
    return editor_ ? editor_->shownText() : Control::stringValue();
}

Size TextField::textInsets() const {
    if (const auto insets = look()->textFieldInsets(*this)) return *insets;
    // The look may supply insets. Otherwise bezeled fields use bezelInset by 3 and labels use
    // labelInset by 0.
    return isBezeled ? Size{bezelInset, 3} : Size{labelInset, 0};
}

Rect TextField::textRect() const {
    const Size inset = textInsets();
    return bounds().insetBy(inset.width, inset.height);
}

double TextField::textWidth(std::size_t upTo) const {
    const std::string text = shownString();
    upTo = std::min(upTo, text.size());
    if (upTo == 0) return 0;
    // Measures the first upTo bytes in the field's font (colour does not affect width); npos
    // measures the whole text.
    return AttributedString(text.substr(0, upTo), textAttributes(Color::black())).size().width;
}

double TextField::originX() const {
    const Rect r = textRect();
    const double full = textWidth(std::string::npos);
    // Text wider than the rect starts at the left, shifted by scroll_. Alignment applies only when
    // the text fits. Example: a rect at x 4 and 100 wide, with centered text 60 wide, gives 4 + 20
    // = 24.
    if (full > r.size.width) return r.minX() - scroll_;
    switch (alignment()) {
        case ParagraphStyle::Align::center: return r.minX() + (r.size.width - full) / 2;
        case ParagraphStyle::Align::right: return r.maxX() - full;
        default: return r.minX();
    }
}

double TextField::xForOffset(std::size_t offset) const {
    return originX() + textWidth(offset);
}

std::size_t TextField::offsetAt(double x) const {
    const std::string text = shownString();
    FieldEditor walker(text);
    std::size_t best = 0;
    double bestDistance = std::abs(xForOffset(0) - x);
    // Walks character boundaries and keeps the offset closest to x. It stops once a boundary lies
    // past x without getting closer, or at the end of the text.
    for (std::size_t o = walker.nextBoundary(0); o > best; o = walker.nextBoundary(o)) {
        const double d = std::abs(xForOffset(o) - x);
        if (d < bestDistance) bestDistance = d, best = o;
        else if (xForOffset(o) > x) break;
        if (o == text.size()) break;
    }
    return best;
}

bool TextField::showsCaret() const {
    // The caret shows only with an empty selection in an editable field that is first responder in
    // the key window.
    return editor_ && isEditable && editor_->selectionLength() == 0 && window() && window()->isKeyWindow() &&
           window()->firstResponder() == this;
}

Size TextField::fittingSize() const {
    const Size text = attributedStringValue(Color::black()).size();
    const Size inset = textInsets();
    // Height is at least one line of the font, so an empty field is not flat; both sizes are
    // rounded up.
    return {std::ceil(text.width + 2 * inset.width), std::ceil(std::max(text.height, font().lineHeight()) + 2 * inset.height)};
}

void TextField::draw(const Rect&) {
    look()->drawTextField(*this, bounds());
}

bool TextField::becomeFirstResponder() {
    if (!acceptsFirstResponder()) return false;
    // Editing starts from the committed value, all selected. began_ false defers the delegate's
    // begin notice until the first change.
    editor_ = std::make_unique<FieldEditor>(Control::stringValue());
    editor_->selectAll();
    editor_->onChange = [this] { editorChanged(); };
    editStart_ = editor_->text();
    began_ = false;
    scroll_ = 0;
    setNeedsDisplay(true);
    return true;
}

bool TextField::resignFirstResponder() {
    if (editor_) endEditing();
    return true;
}

void TextField::editorChanged() {
    // The begin notice goes out once per editing session, on its first change.
    if (!began_) {
        began_ = true;
        if (delegate) delegate->controlTextDidBeginEditing(*this);
    }
    scrollToCaret();
    setNeedsDisplay(true);
    if (delegate) delegate->controlTextDidChange(*this);
}

void TextField::scrollToCaret() {
    if (!editor_) return;
    const Rect r = textRect();
    const double caret = textWidth(editor_->shownCaret());
    const double full = textWidth(std::string::npos);
    // Example: rect 100 wide, text 250, caret at 180, scroll 0. The clamp keeps 0, then 180 - 0 >
    // 100 sets scroll to 80, putting the caret at the right edge. A caret left of scroll_ pulls
    // the offset back to it.
    scroll_ = std::clamp(scroll_, 0.0, std::max(0.0, full - r.size.width));
    if (caret - scroll_ > r.size.width) scroll_ = caret - r.size.width;
    if (caret < scroll_) scroll_ = caret;
}

void TextField::commit() {
    if (!editor_) return;
    Control::setStringValue(editor_->text());
    editStart_ = editor_->text();
}

void TextField::endEditing() {
    // Compared before commit, because commit resets editStart_.
    const bool changed = editor_->text() != editStart_;
    const bool wasEditable = isEditable;
    commit();
    editor_.reset();
    scroll_ = 0;
    setNeedsDisplay(true);
    // Read-only fields end without the delegate notice or the action.
    if (!wasEditable) return;
    if (delegate) delegate->controlTextDidEndEditing(*this);
    if (changed) sendAction();
}

bool TextField::doCommand(std::string_view selector) {
    if (!editor_) return false;
    if (delegate && delegate->doCommand(*this, selector)) return true;
    // Return commits and sends the action but keeps editing with all text selected. The updated
    // editStart_ keeps a later end from sending the action again unless the text changes.
    if (selector == "insertNewline:") {
        if (!isEditable) return false;
        commit();
        if (delegate) delegate->controlTextDidEndEditing(*this);
        sendAction();
        // Checked again because the delegate or the action may have ended editing.
        if (editor_) editor_->selectAll();
        setNeedsDisplay(true);
        return true;
    }
    if (selector == "cancelOperation:") {
        // With nothing changed, Escape returns false and the key goes on to Control::keyDown.
        if (!isEditable || editor_->text() == editStart_) return false;
        editor_->selectAll();
        // Replaces all the text with the text from the start of editing, then selects it.
        editor_->insertText(editStart_);
        editor_->selectAll();
        return true;
    }
    // Tab and Shift-Tab move key focus instead of inserting a tab.
    if (selector == "insertTab:" || selector == "insertBacktab:") {
        if (Window* w = window()) {
            if (selector == "insertTab:") w->selectNextKeyView(this);
            else w->selectPreviousKeyView(this);
        }
        return true;
    }
    if (!isEditable && changesText(selector)) return false;
    const bool done = editor_->doCommand(selector);
    if (done) {
        scrollToCaret();
        setNeedsDisplay(true);
    }
    return done;
}

void TextField::insertText(std::string_view text) {
    if (!editor_ || !isEditable) return;
    const bool composing = editor_->hasMarkedText();
    editor_->insertText(text);
    // A commit of nothing still ends the composition on screen.
    if (composing) {
        scrollToCaret();
        setNeedsDisplay(true);
    }
}

void TextField::setMarkedText(std::string_view text, std::size_t cursor) {
    if (!editor_ || !isEditable) return;
    // Clearing marked text when there is none does nothing.
    if (text.empty() && !editor_->hasMarkedText()) return;
    editor_->setMarkedText(text, cursor);
    scrollToCaret();
    setNeedsDisplay(true);
}

void TextField::mouseDown(const Event& event) {
    if (!acceptsFirstResponder()) return Control::mouseDown(event);
    Window* w = window();
    if (w && w->firstResponder() != this && !w->makeFirstResponder(this)) return;
    if (!editor_) return;
    // A click abandons a composition (the host resets its input method).
    if (editor_->hasMarkedText()) setMarkedText({}, 0);
    const Point p = convertFrom(event.locationInWindow, nullptr);
    const std::size_t offset = offsetAt(p.x);
    // A double click selects a word and a triple click selects all. Shift extends from the anchor,
    // and a plain click places the caret.
    if (event.clickCount == 2) editor_->selectWordAt(offset);
    else if (event.clickCount >= 3) editor_->selectAll();
    else if (event.modifierFlags.shift) editor_->setSelection(editor_->anchor(), offset);
    else editor_->setSelection(offset, offset);
    // Later drags extend the selection from this anchor.
    dragAnchor_ = editor_->anchor();
    scrollToCaret();
    setNeedsDisplay(true);
}

void TextField::mouseDragged(const Event& event) {
    if (!editor_) return;
    const Point p = convertFrom(event.locationInWindow, nullptr);
    editor_->setSelection(dragAnchor_, offsetAt(p.x));
    scrollToCaret();
    setNeedsDisplay(true);
}

void TextField::keyDown(const Event& event) {
    if (!editor_) return Control::keyDown(event);
    if (auto selector = commandForKey(event)) {
        if (!doCommand(*selector)) Control::keyDown(event);
        return;
    }
    // Only the first byte is checked. Control characters and DEL are refused, while UTF-8 lead
    // bytes (0x80 and up) pass through as text.
    const auto first = event.characters.empty() ? 0 : static_cast<unsigned char>(event.characters[0]);
    if (isEditable && !event.modifierFlags.command && !event.modifierFlags.control && first >= 0x20 && first != 0x7F) {
        insertText(event.characters);
        return;
    }
    Control::keyDown(event);
}

bool TextField::performAction(std::string_view action, void* sender) {
    // While editing, these menu actions go through doCommand, so the delegate and the read-only
    // checks apply.
    if (editor_)
        for (std::string_view edit : {"copy:", "paste:", "cut:", "selectAll:", "undo:", "redo:"})
            if (action == edit) return doCommand(action);
    return Control::performAction(action, sender);
}

std::string TextField::accessibilityRole() const {
    // A role from Control takes precedence over the default one.
    if (auto role = Control::accessibilityRole(); !role.empty()) return role;
    return isEditable ? "textField" : "staticText";
}

}  // namespace zevro::platform::ui
