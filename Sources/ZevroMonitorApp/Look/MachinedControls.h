#pragma once

namespace zevro::platform::ui {
class View;
class Window;
}  // namespace zevro::platform::ui

namespace zevro {

/// The machined skin over the standard controls: walks a view tree and
/// gives pop-up buttons, steppers, buttons, check boxes and radio buttons,
/// editable fields (and, under machined material, sliders and scroll
/// views) their machined cells, and turns short all-capitals labels into
/// desk legends while the desk look is in force. The cells choose their
/// look at every draw, so the skin is applied once and follows later theme
/// changes; applying it again changes nothing. A flat theme without a desk
/// kit leaves everything as it is. Main thread only.
namespace MachinedControls {

/// Skins the view and its descendants, if the theme asks for it.
void adopt(platform::ui::View& root);
/// Lays out the window's content first, then skins it; nothing without content.
void adoptMachinedControls(platform::ui::Window& window);

}  // namespace MachinedControls
}  // namespace zevro
