#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/UI/ApplicationDelegate.h"
#include "Platform/UI/Event.h"
#include "Platform/UI/ModalScript.h"

namespace zevro::platform::ui {

class Host;
struct ModalRequest;
struct ModalResponse;
class HeadlessHost;
class Menu;
class Popover;
class Responder;
class Window;

/// The running application: its windows front to back, the key window, the
/// event being handled, action dispatch and the host. Main thread only.
class Application {
public:
    static Application& shared();

    /// Visible windows front to back, then the ordered-out ones.
    const std::vector<Window*>& windows() const { return windows_; }
    Window* keyWindow() const { return keyWindow_; }
    /// The key window stands in as main window.
    Window* mainWindow() const { return keyWindow_; }
    bool isActive() const { return active_; }
    void activate();
    void deactivate();

    /// The event a window is handling right now, or null.
    const Event* currentEvent() const { return currentEvent_; }
    void beep();

    /// The menu bar: its top-level items' submenus are the menus. A host
    /// shows it on the windows that ask for it (`Window::showsMainMenu`).
    std::shared_ptr<Menu> mainMenu;
    /// Shown by the menu bar for an untitled first (application) menu.
    std::string applicationName = "Application";
    /// Performs the main menu's item whose key equivalent the key-down
    /// presses; windows ask before their first responder sees the key.
    bool performKeyEquivalent(const Event& event);
    ApplicationDelegate* delegate = nullptr;

    /// To `target` when given; otherwise up the key window's responder chain
    /// from its first responder, then to the delegate. True when handled.
    bool sendAction(std::string_view action, Responder* target, void* sender);

    /// Puts a modal question to the host. While one is open the main
    /// menu's shortcuts are off, as its items belong to the windows behind.
    ModalResponse runModal(const ModalRequest& request);
    bool isRunningModal() const { return modalDepth_ > 0; }

    void setHost(std::unique_ptr<Host> host);
    Host& host() const { return *host_; }
    /// The host when it is the headless one.
    HeadlessHost* headlessHost() const;
    ModalScript& modalScript() { return script_; }

    /// Marks the event being handled for its lifetime.
    class CurrentEventScope {
    public:
        explicit CurrentEventScope(const Event& event);
        ~CurrentEventScope();
        CurrentEventScope(const CurrentEventScope&) = delete;
        CurrentEventScope& operator=(const CurrentEventScope&) = delete;

    private:
        const Event* previous_;
    };

    // Called by windows.
    int nextWindowNumber() { return ++lastWindowNumber_; }
    void windowCreated(Window& window);
    void windowDestroyed(Window& window);
    void windowOrderedFront(Window& window);
    void windowOrderedOut(Window& window);
    void setKeyWindow(Window* window) { keyWindow_ = window; }
    /// A mouse button went down in `window`: popovers elsewhere hear of a
    /// click outside them.
    void mouseDownIn(Window& window);

    // Called by popovers.
    void popoverShown(Popover& popover);
    void popoverClosed(Popover& popover);
    const std::vector<Popover*>& shownPopovers() const { return popovers_; }

private:
    Application();
    std::vector<Window*> windows_;
    std::vector<Popover*> popovers_;
    Window* keyWindow_ = nullptr;
    const Event* currentEvent_ = nullptr;
    bool active_ = true;
    std::unique_ptr<Host> host_;
    ModalScript script_;
    int lastWindowNumber_ = 0;
    int modalDepth_ = 0;
};

}  // namespace zevro::platform::ui
