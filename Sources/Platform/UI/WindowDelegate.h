/*
 * Hooks a window calls around closing, resizing and key changes; each default does nothing, and
 * windowShouldClose allows the close.
 */
#pragma once

namespace zevro::platform::ui {

class Window;

struct WindowDelegate {
    virtual ~WindowDelegate() = default;
    virtual bool windowShouldClose(Window&) { return true; }
    virtual void windowWillClose(Window&) {}
    virtual void windowDidResize(Window&) {}
    virtual void windowDidEndLiveResize(Window&) {}
    virtual void windowDidBecomeKey(Window&) {}
    virtual void windowDidResignKey(Window&) {}
};

}  // namespace zevro::platform::ui
