#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zevro::platform::ui {

/// The text being edited in a single-line field: the text, the selection
/// (byte offsets on UTF-8 character boundaries, `anchor` fixed while the
/// caret end moves), the clipboard commands and the undo of this edit.
class FieldEditor {
public:
    explicit FieldEditor(std::string text = {});

    const std::string& text() const { return text_; }
    /// Replaces everything without an undo step (the owner's reset).
    void setText(std::string text);

    std::size_t selectionStart() const { return std::min(anchor_, caret_); }
    std::size_t selectionLength() const { return std::max(anchor_, caret_) - selectionStart(); }
    std::size_t caret() const { return caret_; }
    std::size_t anchor() const { return anchor_; }
    /// Selects from `anchor` to `caret`, both snapped to character starts.
    void setSelection(std::size_t anchor, std::size_t caret);
    void selectAll() { setSelection(0, text_.size()); }
    std::string selectedText() const { return text_.substr(selectionStart(), selectionLength()); }

    /// Replaces the selection with `text`, dropping line breaks and other
    /// control characters a single line cannot hold.
    void insertText(std::string_view text);
    void deleteBackward();
    void deleteForward();
    /// Moves the caret by one character (`direction` -1 or +1), or to an
    /// end of the line; `extend` keeps the anchor.
    void moveBy(int direction, bool extend);
    void moveToEnd(int direction, bool extend);
    /// Selects the word (run of non-space characters) around `offset`.
    void selectWordAt(std::size_t offset);

    void copy() const;
    void cut();
    void paste();

    /// Steps back through this edit's changes; typing runs count as one.
    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    void undo();
    void redo();

    /// Runs a standard editing command by its selector name ("deleteBackward:",
    /// "moveLeftAndModifySelection:", "copy:", "undo:", ...). False for names
    /// it does not know, which the owner handles (`insertNewline:`,
    /// `cancelOperation:`, `insertTab:`).
    bool doCommand(std::string_view selector);

    /// An input method's composing text, shown at the insertion point (the
    /// start of the selection, where committed text goes) and replacing
    /// nothing: `text()` is unchanged until the input method commits through
    /// `insertText`, which ends the composition. `cursor` is the input
    /// method's caret as a byte offset into `text`; empty text ends it.
    void setMarkedText(std::string_view text, std::size_t cursor);
    bool hasMarkedText() const { return !marked_.empty(); }
    const std::string& markedText() const { return marked_; }
    /// Where the marked text starts in `shownText()`.
    std::size_t markedStart() const { return selectionStart(); }
    /// `text()` with the marked text at the insertion point.
    std::string shownText() const;
    /// Where an offset of `text()` lies in `shownText()`.
    std::size_t shownOffset(std::size_t offset) const;
    /// Where the caret is shown: the input method's caret while composing.
    std::size_t shownCaret() const;

    /// Runs after every change of the text.
    std::function<void()> onChange;

    std::size_t previousBoundary(std::size_t offset) const;
    std::size_t nextBoundary(std::size_t offset) const;

private:
    struct Snapshot {
        std::string text;
        std::size_t anchor;
        std::size_t caret;
    };
    enum class Kind { none, typing, other };
    void replaceSelection(std::string_view with, Kind kind);
    void record(Kind kind);
    void restore(std::vector<Snapshot>& from, std::vector<Snapshot>& to);
    std::string text_;
    std::size_t anchor_ = 0;
    std::size_t caret_ = 0;
    std::vector<Snapshot> undo_;
    std::vector<Snapshot> redo_;
    Kind lastKind_ = Kind::none;
    std::string marked_;
    std::size_t markedCursor_ = 0;
};

}  // namespace zevro::platform::ui
