#pragma once

#include <memory>

#include "Platform/UI/Window.h"

namespace zevro::platform::ui {

/// A window with one of each standard control, for a developer to try them
/// by hand: buttons of every type, a pop-up with a submenu, a stepper and a
/// slider with their values shown, an editable field, a scroll view, a box
/// with a context menu and a tool tip, and buttons that run an alert, an
/// open panel and the colour panel. Builds headless too.
std::unique_ptr<Window> makeUIDemoWindow();

/// Shows the demo window on the desktop and runs until it is closed.
/// Returns 0, or 1 (with a message on standard error) when no display can
/// be opened.
int runUIDemo();

}  // namespace zevro::platform::ui
