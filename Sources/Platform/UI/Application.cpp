/*
 * Keeps the process-wide UI state: the host that shows windows and modals (a HeadlessHost until
 * setHost replaces it), the window list in front-to-back order, the key window, the open popovers,
 * the modal depth and the event being handled. Windows and popovers report their lifecycle here.
 * The application forwards window changes to the host, closes popovers whose context goes away,
 * and routes actions and key equivalents.
 */
#include "Platform/UI/Application.h"

#include <algorithm>

#include "Platform/UI/HeadlessHost.h"
#include "Platform/UI/Host.h"
#include "Platform/UI/Menu.h"
#include "Platform/UI/Popover.h"
#include "Platform/UI/PopoverWindow.h"
#include "Platform/UI/Responder.h"
#include "Platform/UI/Window.h"

namespace zevro::platform::ui {

Application& Application::shared() {
    static Application application;
    return application;
}

Application::Application() : host_(std::make_unique<HeadlessHost>()) {}

void Application::activate() {
    if (active_) return;
    active_ = true;
    if (delegate) delegate->applicationDidBecomeActive();
}

void Application::deactivate() {
    if (!active_) return;
    active_ = false;
    // Walks a copy, since closing a popover may remove it from popovers_ through popoverClosed.
    for (Popover* popover : std::vector<Popover*>(popovers_))
        if (popover->behavior == Popover::Behavior::transient) popover->close();
    if (delegate) delegate->applicationDidResignActive();
}

void Application::beep() { host_->beep(); }

bool Application::sendAction(std::string_view action, Responder* target, void* sender) {
    if (target) return target->performAction(action, sender);
    // Without a target, the key window's first responder tries first, then the delegate; the
    // result is false when none of them handles the action.
    if (keyWindow_ && keyWindow_->firstResponder()->tryToPerform(action, sender)) return true;
    return delegate && delegate->performAction(action, sender);
}

ModalResponse Application::runModal(const ModalRequest& request) {
    ++modalDepth_;
    // Leave lowers the depth again even when the host throws, so the depth cannot stay raised.
    struct Leave {
        int& depth;
        ~Leave() { --depth; }
    } leave{modalDepth_};
    return host_->runModal(request);
}

bool Application::performKeyEquivalent(const Event& event) {
    if (!mainMenu || event.type != EventType::keyDown || isRunningModal()) return false;
    auto keep = mainMenu;  // an action may replace the menu bar
    return keep->performKeyEquivalent(event);
}

void Application::mouseDownIn(Window& window) {
    for (Popover* popover : std::vector<Popover*>(popovers_)) {
        // Clicks inside the popover, or in windows it opened, are its own.
        bool inside = false;
        // A popover is told of an outside click only when neither the clicked window nor any of
        // its parents is the popover's window.
        for (const Window* w = &window; w && !inside; w = w->parentWindow())
            inside = w == static_cast<const Window*>(popover->window());
        if (!inside) popover->clickedOutside(true);
    }
}

void Application::popoverShown(Popover& popover) {
    // Adding is idempotent, so a popover shown twice is listed once.
    if (std::find(popovers_.begin(), popovers_.end(), &popover) == popovers_.end()) popovers_.push_back(&popover);
}

void Application::popoverClosed(Popover& popover) {
    popovers_.erase(std::remove(popovers_.begin(), popovers_.end(), &popover), popovers_.end());
}

void Application::setHost(std::unique_ptr<Host> host) {
    // A null host is ignored, so there is always a host to call.
    if (host) host_ = std::move(host);
}

HeadlessHost* Application::headlessHost() const { return dynamic_cast<HeadlessHost*>(host_.get()); }

// Scopes nest: each one restores the event that was current before it.
Application::CurrentEventScope::CurrentEventScope(const Event& event) : previous_(shared().currentEvent_) {
    shared().currentEvent_ = &event;
}

Application::CurrentEventScope::~CurrentEventScope() { shared().currentEvent_ = previous_; }

void Application::windowCreated(Window& window) { windows_.push_back(&window); }

void Application::windowDestroyed(Window& window) {
    // A popover cannot point into a window that is gone.
    for (Popover* popover : std::vector<Popover*>(popovers_))
        if (popover->anchorWindow() == &window) popover->close();
    windows_.erase(std::remove(windows_.begin(), windows_.end(), &window), windows_.end());
    if (keyWindow_ == &window) keyWindow_ = nullptr;
    host_->windowDestroyed(window);
}

void Application::windowOrderedFront(Window& window) {
    windows_.erase(std::remove(windows_.begin(), windows_.end(), &window), windows_.end());
    // windows_ is kept front to back: ordering a window front moves it to the start, and ordering
    // it out moves it to the end.
    windows_.insert(windows_.begin(), &window);
    host_->windowOrderedFront(window);
}

void Application::windowOrderedOut(Window& window) {
    windows_.erase(std::remove(windows_.begin(), windows_.end(), &window), windows_.end());
    windows_.push_back(&window);
    if (keyWindow_ == &window) {
        // Key status passes to the frontmost remaining visible window.
        keyWindow_ = nullptr;
        if (window.delegate) window.delegate->windowDidResignKey(window);
        // Picks the first visible window in front-to-back order.
        for (Window* w : windows_)
            if (w->isVisible()) {
                w->makeKeyWindow();
                break;
            }
    }
    host_->windowOrderedOut(window);
}

}  // namespace zevro::platform::ui
