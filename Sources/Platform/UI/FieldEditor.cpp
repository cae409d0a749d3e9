/*
 * Keeps one line of UTF-8 text with an anchor/caret selection, an input method's uncommitted
 * composing text, and undo and redo stacks of whole-text snapshots. Every edit goes through
 * replaceSelection, which records a snapshot first (merging consecutive plain typing into one
 * step), replaces the selected bytes, collapses the selection after the new text and calls
 * onChange. Caret moves go through setSelection, which snaps offsets back to character starts and
 * ends a typing run. The clipboard commands reach the host through the shared Application, and
 * doCommand maps selector names onto these methods.
 */
#include "Platform/UI/FieldEditor.h"

#include <cctype>

#include "Platform/UI/Application.h"
#include "Platform/UI/Host.h"

namespace zevro::platform::ui {

namespace {

// UTF-8 continuation bytes have the bit pattern 10xxxxxx, so masking the top two bits and
// comparing with 0x80 tells a byte inside a character from one that starts it.
bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

/// A single line keeps printable text only; a line break or tab becomes a
/// space so pasted lines stay apart.
std::string singleLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Runs of breaks and tabs collapse to one space, and none is added at the very start:
        // "a\r\nb" gives "a b" and "\nx" gives "x". Bytes from 0x80 up pass, so multibyte
        // characters survive; other control bytes and DEL are dropped.
        if (c == '\n' || c == '\r' || c == '\t') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else if (u >= 0x20 && u != 0x7F) {
            out += c;
        }
    }
    return out;
}

bool isSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

FieldEditor::FieldEditor(std::string text) {
    setText(std::move(text));
}

void FieldEditor::setText(std::string text) {
    // The text is filtered first, so text_ never holds a control byte; the caret lands at the end
    // with nothing selected, and clearing both stacks means no earlier edit can be undone into
    // this text.
    text_ = singleLine(text);
    anchor_ = caret_ = text_.size();
    marked_.clear();
    undo_.clear();
    redo_.clear();
    lastKind_ = Kind::none;
}

std::size_t FieldEditor::previousBoundary(std::size_t offset) const {
    offset = std::min(offset, text_.size());
    if (offset == 0) return 0;
    // Steps back one byte, then past continuation bytes: with a two-byte character at offsets 1
    // and 2 of a three-byte text, previousBoundary(3) goes to 2, skips it and returns 1.
    --offset;
    while (offset > 0 && isContinuation(text_[offset])) --offset;
    return offset;
}

std::size_t FieldEditor::nextBoundary(std::size_t offset) const {
    // Offsets at or past the end clamp to the size; otherwise the result is the next character
    // start or the end.
    if (offset >= text_.size()) return text_.size();
    ++offset;
    while (offset < text_.size() && isContinuation(text_[offset])) ++offset;
    return offset;
}

void FieldEditor::setSelection(std::size_t anchor, std::size_t caret) {
    // An offset inside a character moves back to its start; zero and the end stay as they are, and
    // anything past the end is clamped to it.
    auto snap = [&](std::size_t o) {
        o = std::min(o, text_.size());
        while (o > 0 && o < text_.size() && isContinuation(text_[o])) --o;
        return o;
    };
    anchor_ = snap(anchor);
    caret_ = snap(caret);
    lastKind_ = Kind::none;  // a move ends the typing run
}

void FieldEditor::record(Kind kind) {
    // Any new edit drops the redo history. A typing edit right after another pushes no snapshot,
    // so the one taken before the run's first keystroke undoes the whole run; setSelection,
    // setText and restore reset lastKind_ and so end the run.
    redo_.clear();
    if (kind == Kind::typing && lastKind_ == Kind::typing) return;
    undo_.push_back({text_, anchor_, caret_});
}

void FieldEditor::replaceSelection(std::string_view with, Kind kind) {
    // The start is read before record and the replacement, so both use the selection as it stands;
    // replacing selection 2 to 5 of "abcdefg" with "XY" gives "abXYfg" with the caret at 2 + 2 =
    // 4.
    const std::size_t start = selectionStart();
    record(kind);
    text_.replace(start, selectionLength(), with);
    anchor_ = caret_ = start + with.size();
    lastKind_ = kind;
    if (onChange) onChange();
}

void FieldEditor::insertText(std::string_view text) {
    // Committing ends any composition. Filtered-empty text with nothing selected is a no-op. It
    // counts as typing only when filtering kept the byte count and no selection is replaced, so
    // typing over a selection gets its own undo step.
    marked_.clear();
    const std::string clean = singleLine(text);
    if (clean.empty() && selectionLength() == 0) return;
    replaceSelection(clean, clean.size() == text.size() && selectionLength() == 0 ? Kind::typing : Kind::other);
}

void FieldEditor::setMarkedText(std::string_view text, std::size_t cursor) {
    // Filtered like committed text, with the cursor clamped and snapped to a character start; an
    // empty result ends composition, since the other methods test marked_ for emptiness. Selection
    // and history are untouched.
    marked_ = singleLine(text);
    cursor = std::min(cursor, marked_.size());
    while (cursor > 0 && cursor < marked_.size() && isContinuation(marked_[cursor])) --cursor;
    markedCursor_ = cursor;
}

std::string FieldEditor::shownText() const {
    if (marked_.empty()) return text_;
    // Inserted at the selection start without replacing anything: text "abc", caret 1 and marked
    // "xy" show "axybc".
    std::string shown = text_;
    shown.insert(markedStart(), marked_);
    return shown;
}

std::size_t FieldEditor::shownOffset(std::size_t offset) const {
    offset = std::min(offset, text_.size());
    // An offset equal to markedStart maps after the marked text; with none marked the shift is
    // zero.
    return offset < markedStart() ? offset : offset + marked_.size();
}

std::size_t FieldEditor::shownCaret() const {
    // In the example above the shown caret is 1 + the input method's cursor, not caret_.
    return marked_.empty() ? caret_ : markedStart() + markedCursor_;
}

void FieldEditor::deleteBackward() {
    // With no selection the anchor moves one character back so exactly that character is selected
    // and deleted; at offset 0 nothing happens and no undo step is made.
    if (selectionLength() == 0) {
        if (caret_ == 0) return;
        anchor_ = previousBoundary(caret_);
    }
    replaceSelection({}, Kind::other);
}

void FieldEditor::deleteForward() {
    // Mirror of deleteBackward: the character after the caret is selected and deleted, and at the
    // end nothing happens.
    if (selectionLength() == 0) {
        if (caret_ == text_.size()) return;
        anchor_ = nextBoundary(caret_);
    }
    replaceSelection({}, Kind::other);
}

void FieldEditor::moveBy(int direction, bool extend) {
    std::size_t to;
    // Without extend, a selection collapses to its left or right edge instead of moving further.
    // Any non-negative direction counts as forward.
    if (!extend && selectionLength() > 0) to = direction < 0 ? selectionStart() : selectionStart() + selectionLength();
    else to = direction < 0 ? previousBoundary(caret_) : nextBoundary(caret_);
    setSelection(extend ? anchor_ : to, to);
}

void FieldEditor::moveToEnd(int direction, bool extend) {
    // Negative goes to 0, anything else to the end; extend keeps the anchor so the selection grows
    // to that end.
    const std::size_t to = direction < 0 ? 0 : text_.size();
    setSelection(extend ? anchor_ : to, to);
}

void FieldEditor::selectWordAt(std::size_t offset) {
    offset = std::min(offset, text_.size());
    // The run kind comes from the byte at offset, or at the end from the one before it; empty text
    // counts as non-space. The selection spreads both ways over bytes of that kind: in "ab  cd"
    // offset 3 selects 2 to 4.
    const bool space = offset < text_.size() ? isSpace(text_[offset]) : (offset > 0 && isSpace(text_[offset - 1]));
    std::size_t start = offset, end = offset;
    while (start > 0 && isSpace(text_[start - 1]) == space) --start;
    while (end < text_.size() && isSpace(text_[end]) == space) ++end;
    setSelection(start, end);
}

void FieldEditor::copy() const {
    // An empty selection leaves the clipboard as it is.
    if (selectionLength() > 0) Application::shared().host().setClipboardString(selectedText());
}

void FieldEditor::cut() {
    // The text is copied before replaceSelection removes it as its own undo step.
    if (selectionLength() == 0) return;
    copy();
    replaceSelection({}, Kind::other);
}

void FieldEditor::paste() {
    // Filtered to one line first; an empty result is a no-op, and a paste never joins a typing
    // run.
    const std::string clip = singleLine(Application::shared().host().clipboardString());
    if (clip.empty()) return;
    replaceSelection(clip, Kind::other);
}

void FieldEditor::restore(std::vector<Snapshot>& from, std::vector<Snapshot>& to) {
    if (from.empty()) return;
    // The current state goes onto the opposite stack before the top snapshot is applied, so undo
    // and redo can alternate; an empty source is a no-op. Marked text is not touched.
    to.push_back({text_, anchor_, caret_});
    Snapshot s = std::move(from.back());
    from.pop_back();
    text_ = std::move(s.text);
    anchor_ = s.anchor;
    caret_ = s.caret;
    lastKind_ = Kind::none;
    if (onChange) onChange();
}

void FieldEditor::undo() {
    restore(undo_, redo_);
}

void FieldEditor::redo() {
    restore(redo_, undo_);
}

bool FieldEditor::doCommand(std::string_view selector) {
    struct Entry {
        std::string_view name;
        std::function<void(FieldEditor&)> run;
    };
    // Built once on first call; a linear scan compares names exactly.
    static const Entry table[] = {
        {"deleteBackward:", [](FieldEditor& e) { e.deleteBackward(); }},
        {"deleteForward:", [](FieldEditor& e) { e.deleteForward(); }},
        {"moveLeft:", [](FieldEditor& e) { e.moveBy(-1, false); }},
        {"moveRight:", [](FieldEditor& e) { e.moveBy(1, false); }},
        {"moveLeftAndModifySelection:", [](FieldEditor& e) { e.moveBy(-1, true); }},
        {"moveRightAndModifySelection:", [](FieldEditor& e) { e.moveBy(1, true); }},
        {"moveToBeginningOfLine:", [](FieldEditor& e) { e.moveToEnd(-1, false); }},
        {"moveToEndOfLine:", [](FieldEditor& e) { e.moveToEnd(1, false); }},
        {"moveToBeginningOfLineAndModifySelection:", [](FieldEditor& e) { e.moveToEnd(-1, true); }},
        {"moveToEndOfLineAndModifySelection:", [](FieldEditor& e) { e.moveToEnd(1, true); }},
        {"selectAll:", [](FieldEditor& e) { e.selectAll(); }},
        {"copy:", [](FieldEditor& e) { e.copy(); }},
        {"cut:", [](FieldEditor& e) { e.cut(); }},
        {"paste:", [](FieldEditor& e) { e.paste(); }},
        {"undo:", [](FieldEditor& e) { e.undo(); }},
        {"redo:", [](FieldEditor& e) { e.redo(); }},
    };
    for (const auto& entry : table)
        if (entry.name == selector) {
            entry.run(*this);
            return true;
        }
    return false;
}

}  // namespace zevro::platform::ui
