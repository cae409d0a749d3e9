/*
 * Implements the shared interaction behaviour of custom-drawn controls on top of the platform
 * view. Tracking-area and mouse events set the hover and press flags, focus is taken by clicks or
 * keys, and keyboard operation and accessibility answers are built from the ax* virtuals. The
 * focusCameFromMouse_ flag ties these together: a click sets it so the focus ring stays hidden,
 * and a handled key or focus gained another way clears it. A disabled or hidden control gets no
 * focus, hits or keys. drawInteractionOverlay turns the flags into washes and a ring.
 */
#include "ZevroMonitorApp/Look/Widgets/AccessibleControl.h"

#include <array>
#include <string_view>

#include "Platform/UI/AffineTransform.h"
#include "Platform/UI/KeyCode.h"
#include "Platform/UI/Window.h"
#include "ZevroMonitorApp/Look/Theme.h"
#include "ZevroMonitorApp/Look/Widgets/WidgetLook.h"

namespace zevro {

using platform::ui::AffineTransform;
using platform::ui::BezierPath;
using platform::ui::Color;
using platform::ui::Event;
namespace KeyCode = platform::ui::KeyCode;

AccessibleControl::AccessibleControl() { wantsLayer = true; }

AccessibleControl::AccessibleControl(const platform::ui::Rect& frame) : View(frame) { wantsLayer = true; }

void AccessibleControl::setHovered(bool hovered) {
    hovered_ = hovered;
    setNeedsDisplay(true);
}

void AccessibleControl::setPressed(bool pressed) {
    pressed_ = pressed;
    setNeedsDisplay(true);
}

bool AccessibleControl::hasKeyboardFocus() const {
    const auto* w = window();
    // Both conditions are required: a control can stay first responder in a window that is no
    // longer key, and its focus should not show there.
    return w && w->firstResponder() == this && w->isKeyWindow();
}

bool AccessibleControl::handlesInteractionKey(const Event& event) const {
    const auto& m = event.modifierFlags;
    // Control and Command combinations are never handled here, so keyDown passes them on to the
    // responder chain.
    if (m.control || m.command) return false;
    switch (event.keyCode) {
        // Tab and Shift-Tab move focus; Option-Tab is left to the window.
        case KeyCode::tab: return !m.option;
        case KeyCode::space:
        case KeyCode::returnKey:
        // Activation keys count only without any modifier, so Shift-Space is not handled.
        case KeyCode::keypadEnter: return m.isEmpty();
        case KeyCode::left:
        case KeyCode::right:
        case KeyCode::down:
        case KeyCode::up:
        case KeyCode::home:
        // Arrows, Home and End act only on sliders; Option is allowed for fine steps, but Shift is
        // not.
        case KeyCode::end: return axRole() == "AXSlider" && !m.shift;
        default: return false;
    }
}

void AccessibleControl::updateTrackingAreas() {
    // Iterates a copy, because removing areas changes the list being walked.
    for (const auto& area : std::vector(trackingAreas())) removeTrackingArea(area);
    platform::ui::TrackingArea::Options options;
    options.enteredAndExited = true;
    options.moved = true;
    options.activeInActiveApp = true;
    options.inVisibleRect = true;
    // Rebuilt over the current bounds on each call, so the area follows resizes.
    addTrackingArea({bounds(), options, this});
}

void AccessibleControl::mouseEntered(const Event&) { setHovered(true); }

void AccessibleControl::mouseExited(const Event&) {
    // Leaving also clears the press, so a drag that ends outside the control leaves no pressed
    // look.
    hovered_ = false;
    pressed_ = false;
    setNeedsDisplay(true);
}

void AccessibleControl::mouseDown(const Event&) {
    // The base handler only marks the press and takes focus; any action is up to subclasses.
    if (isOperable()) beginMouseInteraction();
}

void AccessibleControl::mouseUp(const Event&) { setPressed(false); }

void AccessibleControl::viewDidMoveToWindow() {
    // Only removal from a window is handled: no exit event arrives then, so stale hover or press
    // flags would show if the control were added again.
    if (window()) return;
    hovered_ = false;
    pressed_ = false;
}

bool AccessibleControl::becomeFirstResponder() {
    // Refuses focus when disabled or hidden. Otherwise focus counts as keyboard focus until
    // beginMouseInteraction marks it as coming from a click.
    if (!acceptsFirstResponder()) return false;
    focusCameFromMouse_ = false;
    setNeedsDisplay(true);
    return true;
}

bool AccessibleControl::resignFirstResponder() {
    // Losing focus always ends the press display.
    setPressed(false);
    return true;
}

void AccessibleControl::beginMouseInteraction() {
    setPressed(true);
    if (auto* w = window()) w->makeFirstResponder(this);
    // Must be set after makeFirstResponder, because becomeFirstResponder clears the flag; in the
    // other order a click would show the focus ring.
    focusCameFromMouse_ = true;
}

void AccessibleControl::pressAndActivate() {
    if (!isOperable()) return;
    beginMouseInteraction();
    auto alive = weakRef<AccessibleControl>();  // the action may close the window holding the control
    axActivate();
    if (alive.get()) finishClickInteraction();
}

void AccessibleControl::finishClickInteraction() { setPressed(false); }

void AccessibleControl::beginKeyboardInteraction() {
    focusCameFromMouse_ = false;
    setNeedsDisplay(true);
}

void AccessibleControl::keyDown(const Event& event) {
    if (!isOperable()) return;  // swallowed: a disabled control hides keys from the window too
    if (!handlesInteractionKey(event)) {
        View::keyDown(event);
        return;
    }
    // A handled key turns click focus into keyboard focus, so the ring shows from this point on.
    beginKeyboardInteraction();
    const bool fine = event.modifierFlags.option;
    switch (event.keyCode) {
        case KeyCode::space:
        case KeyCode::returnKey:
        case KeyCode::keypadEnter:
            // Key repeats are ignored, so holding Space activates only once.
            if (!event.isARepeat) axActivate();
            break;
        case KeyCode::tab:
            if (auto* w = window()) {
                if (event.modifierFlags.shift)
                    w->selectPreviousKeyView(this);
                else
                    w->selectNextKeyView(this);
            }
            break;
        case KeyCode::left:
        // Option picks the fine step, which by default falls back to the normal step.
        case KeyCode::down: fine ? axDecrementFine() : axDecrement(); break;
        case KeyCode::right:
        case KeyCode::up: fine ? axIncrementFine() : axIncrement(); break;
        default: View::keyDown(event); break;  // Home and End: for a slider's own handling
    }
}

platform::ui::View* AccessibleControl::hitTest(platform::ui::Point pointInSuperview) {
    // A disabled or hidden control receives no clicks.
    return isOperable() ? View::hitTest(pointInSuperview) : nullptr;
}

std::string AccessibleControl::accessibilityRole() const {
    static constexpr std::array<std::string_view, 6> known{"AXButton",  "AXPopUpButton",    "AXCheckBox",
                                                           "AXSlider", "AXValueIndicator", "AXImage"};
    const std::string role = axRole();
    // Only the six known roles are reported; any other axRole gives an empty role.
    for (auto k : known)
        if (k == role) return role;
    return {};
}

std::optional<platform::ui::AccessibilityValue> AccessibleControl::accessibilityValue() const {
    if (auto value = axValue()) return platform::ui::AccessibilityValue(*value);
    return std::nullopt;
}

void AccessibleControl::drawInteractionOverlay(std::optional<Color> activeFill, std::optional<Color> inactiveFill,
                                               const BezierPath& path, std::optional<Color>) {
    const bool ring = showsKeyboardFocus();
    // In the idle state there is nothing to draw.
    if (!hovered_ && !pressed_ && !ring) return;
    const ThemePalette palette = Theme::current();
    const bool machined = palette.material == ThemeMaterial::machined;
    bool washed = false;
    // A press wins over hover: the hover wash is drawn only when no press wash was. Machined
    // themes use much lighter alphas, 0.14 and 0.10 against 0.55 and 0.35.
    if (pressed_ && activeFill) {
        WidgetLook::fill(path, activeFill->withAlpha(machined ? 0.14 : 0.55));
        washed = true;
    }
    if (!washed && hovered_ && inactiveFill) WidgetLook::fill(path, inactiveFill->withAlpha(machined ? 0.10 : 0.35));
    const auto box = path.bounds();
    // The ring needs more than 4 points in each direction because it is inset by 2 points on each
    // side.
    if (!ring || !drawsFocusRing() || box.width() <= 4 || box.height() <= 4) return;
    // Scales the outline about its centre so it shrinks by 4 points in each dimension; a 40×20 box
    // gives factors 0.9 and 0.8, which is an inset of 2 points per side.
    const AffineTransform about = AffineTransform::translation(box.midX(), box.midY())
                                      .scaled((box.width() - 4) / box.width(), (box.height() - 4) / box.height())
                                      .translated(-box.midX(), -box.midY());
    WidgetLook::stroke(path.transformed(about), palette.ink.withAlpha(0.6), 0.75);
}

}  // namespace zevro
