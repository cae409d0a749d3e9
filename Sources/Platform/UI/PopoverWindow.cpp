/*
 * A borderless window holding a popover's content; Escape closes the popover through performClose,
 * and other keys go to the window as usual.
 */
#include "Platform/UI/PopoverWindow.h"

#include "Platform/UI/KeyCode.h"
#include "Platform/UI/Popover.h"

namespace zevro::platform::ui {

PopoverWindow::PopoverWindow(Popover& popover, const Rect& contentRect)
    : Window(contentRect, WindowStyle{false, false, false, false}), popover_(popover) {}

void PopoverWindow::keyDown(const Event& event) {
    if (event.keyCode == KeyCode::escape) return popover_.performClose();
    Window::keyDown(event);
}

}  // namespace zevro::platform::ui
