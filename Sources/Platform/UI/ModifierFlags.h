#pragma once

namespace zevro::platform::ui {

/// Modifier keys with the names the windows use. A hosted window maps the
/// keyboard as Command ↔ Ctrl, Option ↔ Alt, Control ↔ Super, so the usual
/// shortcuts sit where Linux users expect them; Ctrl+click is therefore not
/// a contextual click there, only the right button is.
struct ModifierFlags {
    bool shift = false;
    bool control = false;
    bool option = false;
    bool command = false;

    bool isEmpty() const { return !shift && !control && !option && !command; }
    ModifierFlags operator|(const ModifierFlags& o) const {
        return {shift || o.shift, control || o.control, option || o.option, command || o.command};
    }
    ModifierFlags operator&(const ModifierFlags& o) const {
        return {shift && o.shift, control && o.control, option && o.option, command && o.command};
    }
    bool operator==(const ModifierFlags&) const = default;
};

/// Modifier keys as a Linux keyboard reports them.
struct HostModifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool super = false;
};

/// The hosted mapping: Ctrl → Command, Alt → Option, Super → Control.
inline ModifierFlags modifierFlagsFromHost(const HostModifiers& host) {
    return {host.shift, host.super, host.alt, host.ctrl};
}

}  // namespace zevro::platform::ui
