#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/UI/Host.h"

namespace zevro::platform::ui {

class MenuBarView;

/// Shows windows on the desktop in GTK 4 windows: one toplevel with a
/// drawing area per `Window`, drawn at the display's scale factor. Input is
/// translated into our events with Command ↔ Ctrl, Option ↔ Alt and
/// Control ↔ Super; typed text reaches an editing field through the
/// desktop's input method. Menus open in popovers; alerts are our own
/// windows, modal over the key window; open panels are the desktop's file
/// chooser. Modal calls run a nested main loop, so timers keep firing.
/// A window that shows the main menu gets it as a bar of our own drawing
/// above its content; popovers open in GTK popovers pointing at their
/// anchor; native child views get their widget over the drawing.
/// Main thread only.
class GtkHost final : public Host {
public:
    /// Null when no display can be opened.
    static std::unique_ptr<GtkHost> create();
    ~GtkHost() override;
    GtkHost(const GtkHost&) = delete;
    GtkHost& operator=(const GtkHost&) = delete;

    void windowOrderedFront(Window& window) override;
    void windowOrderedOut(Window& window) override;
    void windowDestroyed(Window& window) override;
    void invalidate(Window& window, const Rect& rect) override;
    /// Moves the toplevel on X11; on Wayland windows stay where the
    /// compositor put them.
    void windowMoved(Window& window) override;
    /// Gives the toplevel the window's new content size.
    void windowResized(Window& window) override;
    MenuItem* popUpMenu(Menu& menu, const MenuItem* positioning, Point location, View* view) override;
    ModalResponse runModal(const ModalRequest& request) override;
    void showPopover(Popover& popover) override;
    void closePopover(Popover& popover) override;
    void beep() override;
    ScreenInfo screenInfo() const override;
    std::string clipboardString() const override;
    void setClipboardString(std::string text) override;
    void openInFileBrowser(const std::filesystem::path& folder) override;

    /// Runs the main loop until `done` holds or `timeoutSeconds` pass (no
    /// limit when not positive); whether it held.
    bool runUntil(const std::function<bool()>& done, double timeoutSeconds) const;
    /// The X11 id of a shown window's toplevel, for input sent from outside;
    /// null when not shown or not on X11.
    std::optional<unsigned long> nativeWindowId(const Window& window) const;
    /// Where a point of the window's content (window base coordinates) lies
    /// in its toplevel, from the top left; null when not shown.
    std::optional<Point> toplevelPoint(const Window& window, Point locationInWindow) const;
    /// The text of the last tool tip put on screen.
    const std::string& shownToolTip() const;
    /// The main menu bar shown above a window's content, when it shows one.
    MenuBarView* menuBarOf(const Window& window) const;
    /// Where a point of a window's menu bar (from its top left) lies in the
    /// toplevel; null when the window shows no bar.
    std::optional<Point> menuBarToplevelPoint(const Window& window, Point inBar) const;

    struct Native;

private:
    GtkHost();
    std::unique_ptr<Native> native_;
};

}  // namespace zevro::platform::ui
