/*
 * Forwards unhandled input events one step up a chain given by nextResponder(), which ends at once
 * unless a subclass overrides it. A subclass that does not handle an event calls the base method
 * to keep it climbing. Mouse-entered, mouse-exited and mouse-moved events stop at the receiver.
 * tryToPerform walks the same chain for named actions and stops at the first performAction that
 * returns true.
 */
#include "Platform/UI/Responder.h"

namespace zevro::platform::ui {

// lifetime_ holds a pointer back to this object that weak references share; the destructor nulls
// it, so those references see null after destruction.
Responder::Responder() : lifetime_(std::make_shared<Responder*>(this)) {}
Responder::~Responder() { *lifetime_ = nullptr; }

void Responder::mouseDown(const Event& e) {
    if (auto* next = nextResponder()) next->mouseDown(e);
}
void Responder::mouseUp(const Event& e) {
    if (auto* next = nextResponder()) next->mouseUp(e);
}
void Responder::mouseDragged(const Event& e) {
    if (auto* next = nextResponder()) next->mouseDragged(e);
}
void Responder::rightMouseDown(const Event& e) {
    if (auto* next = nextResponder()) next->rightMouseDown(e);
}
void Responder::rightMouseUp(const Event& e) {
    if (auto* next = nextResponder()) next->rightMouseUp(e);
}
// Tracking events belong to their area's owner and do not climb.
void Responder::mouseEntered(const Event&) {}
void Responder::mouseExited(const Event&) {}
void Responder::mouseMoved(const Event&) {}
void Responder::scrollWheel(const Event& e) {
    if (auto* next = nextResponder()) next->scrollWheel(e);
}
void Responder::keyDown(const Event& e) {
    if (auto* next = nextResponder()) next->keyDown(e);
}
void Responder::keyUp(const Event& e) {
    if (auto* next = nextResponder()) next->keyUp(e);
}

bool Responder::performAction(std::string_view, void*) { return false; }

bool Responder::tryToPerform(std::string_view action, void* sender) {
    for (Responder* r = this; r; r = r->nextResponder())
        if (r->performAction(action, sender)) return true;
    return false;
}

}  // namespace zevro::platform::ui
