#pragma once

#include <memory>
#include <string_view>

#include "Platform/UI/Event.h"
#include "Platform/UI/WeakRef.h"

namespace zevro::platform::ui {

/// Receives events and actions. Unhandled events climb to the next
/// responder: a view's superview, then its window.
class Responder {
public:
    Responder();
    virtual ~Responder();
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    virtual Responder* nextResponder() const { return nullptr; }

    virtual void mouseDown(const Event& event);
    virtual void mouseUp(const Event& event);
    virtual void mouseDragged(const Event& event);
    virtual void rightMouseDown(const Event& event);
    virtual void rightMouseUp(const Event& event);
    virtual void mouseEntered(const Event& event);
    virtual void mouseExited(const Event& event);
    virtual void mouseMoved(const Event& event);
    virtual void scrollWheel(const Event& event);
    virtual void keyDown(const Event& event);
    virtual void keyUp(const Event& event);

    virtual bool acceptsFirstResponder() const { return false; }
    virtual bool becomeFirstResponder() { return true; }
    virtual bool resignFirstResponder() { return true; }

    /// Handles a named action; false passes it on.
    virtual bool performAction(std::string_view action, void* sender);
    /// This responder, then the chain above it.
    bool tryToPerform(std::string_view action, void* sender);

    /// A reference that turns null when this responder is destroyed; valid
    /// from the constructor on.
    template <class T>
    WeakRef<T> weakRef() {
        return WeakRef<Responder>(lifetime_).as<T>();
    }

private:
    std::shared_ptr<Responder*> lifetime_;
};

}  // namespace zevro::platform::ui
