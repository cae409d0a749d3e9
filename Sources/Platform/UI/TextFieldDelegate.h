#pragma once

#include <string_view>

namespace zevro::platform::ui {

class TextField;

/// Told about edits of a text field; may take over its editing commands.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual void controlTextDidBeginEditing(TextField&) {}
    virtual void controlTextDidChange(TextField&) {}
    virtual void controlTextDidEndEditing(TextField&) {}
    /// True when the delegate handled `selector` ("insertNewline:",
    /// "cancelOperation:", ...) and the field should not.
    virtual bool doCommand(TextField&, std::string_view /*selector*/) { return false; }
};

}  // namespace zevro::platform::ui
