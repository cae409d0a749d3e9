#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/UI/AttributedString.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/FieldEditor.h"
#include "Platform/UI/TextFieldDelegate.h"

namespace zevro::platform::ui {

/// A single line of text: a label, or an editable field edited through a
/// `FieldEditor` while it is first responder. Return commits and runs the
/// action; leaving the field commits and runs the action when the text
/// changed; Escape puts back the text the edit started from.
class TextField : public Control {
public:
    TextField();
    explicit TextField(const Rect& frame);
    /// A fitted, non-editable label without bezel or background.
    static std::shared_ptr<TextField> label(std::string text);

    bool isEditable = false;
    bool isSelectable = false;
    bool isBezeled = false;
    bool drawsBackground = false;
    enum class Bezel { square, rounded };
    Bezel bezelStyle = Bezel::square;
    /// Unset colours come from the look.
    std::optional<Color> textColor;
    std::optional<Color> backgroundColor;
    std::string placeholderString;
    ParagraphStyle::Break lineBreakMode = ParagraphStyle::Break::clip;
    TextFieldDelegate* delegate = nullptr;

    std::string stringValue() const override;
    void setStringValue(std::string value) override;
    void setDoubleValue(double value) override;
    /// Attributed text shown instead of the plain value until the value is
    /// set again.
    void setAttributedStringValue(AttributedString value);
    /// What is drawn: the attributed value, or the plain value in the
    /// field's font and `color` (while editing, with any composing text).
    AttributedString attributedStringValue(const Color& color) const;

    /// The editor while the field is being edited, else null.
    FieldEditor* currentEditor() const { return editor_.get(); }
    /// Runs an editing command as a key would, the delegate first.
    bool doCommand(std::string_view selector);
    /// Text from typing or an input method, replacing the selection.
    void insertText(std::string_view text);
    /// An input method's composing text, shown underlined at the insertion
    /// point until it is committed through `insertText`; empty text (the
    /// composition cancelled) removes it. See `FieldEditor::setMarkedText`.
    void setMarkedText(std::string_view text, std::size_t cursor);

    /// Where the text lies in the bounds, and the x of a byte offset of the
    /// shown text (after alignment and horizontal scrolling).
    Rect textRect() const;
    double xForOffset(std::size_t offset) const;
    /// The character boundary nearest `x`.
    std::size_t offsetAt(double x) const;
    /// Whether the caret is shown now (editing, empty selection, key window).
    bool showsCaret() const;

    Size fittingSize() const override;
    void draw(const Rect& dirty) override;
    bool acceptsFirstResponder() const override { return isEnabled() && (isEditable || isSelectable); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void mouseDown(const Event& event) override;
    void mouseDragged(const Event& event) override;
    void keyDown(const Event& event) override;
    /// While editing, the Edit menu's actions ("copy:", "paste:", "cut:",
    /// "selectAll:", "undo:", "redo:") reach the editor, so menu shortcuts
    /// that go up the responder chain edit the field.
    bool performAction(std::string_view action, void* sender) override;
    std::string accessibilityRole() const override;

    static constexpr double labelInset = 2;
    static constexpr double bezelInset = 4;

private:
    Size textInsets() const;
    void commit();
    void endEditing();
    void editorChanged();
    void scrollToCaret();
    double textWidth(std::size_t upTo) const;
    std::string shownString() const;
    double originX() const;
    std::optional<AttributedString> attributed_;
    std::unique_ptr<FieldEditor> editor_;
    std::string editStart_;
    bool began_ = false;
    double scroll_ = 0;
    std::size_t dragAnchor_ = 0;
};

}  // namespace zevro::platform::ui
