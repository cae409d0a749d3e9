#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Platform/UI/Window.h"

namespace zevro::platform::ui {

class Menu;

/// A window with one of each standard control, for a developer to try them
/// by hand: buttons of every type, a pop-up with a submenu, a stepper and a
/// slider with their values shown, an editable field, a scroll view, a box
/// with a context menu and a tool tip, buttons that run an alert, an open
/// panel, the colour panel, a save panel and a popover, and a table. It
/// shows the main menu above its content. Builds headless too.
std::unique_ptr<Window> makeUIDemoWindow();

/// The demo's main menu (application, Edit with key equivalents, View with
/// a checked Scaling submenu); picks are reported through `say`.
std::shared_ptr<Menu> makeUIDemoMenu(std::function<void(const std::string&)> say);

/// Shows the demo window on the desktop and runs until it is closed.
/// Returns 0, or 1 (with a message on standard error) when no display can
/// be opened.
int runUIDemo();

}  // namespace zevro::platform::ui
