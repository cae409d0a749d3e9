#pragma once

#include <optional>
#include <string>

#include "Platform/UI/BezierPath.h"
#include "Platform/UI/Color.h"
#include "Platform/UI/Event.h"
#include "Platform/UI/View.h"

namespace zevro {

/// The base of the custom-drawn clickable controls: hover and press
/// tracking, keyboard focus with a ring shown only for keyboard focus, the
/// interaction keys, and the accessibility data (role, label, value,
/// enabled, hidden and the press and step actions) kept on the view tree.
/// It draws nothing itself; subclasses draw their body and then call
/// `drawInteractionOverlay` along its outline.
///
/// The accessibility members are answered in-process only: assistive
/// technologies do not see them yet.
class AccessibleControl : public platform::ui::View {
public:
    AccessibleControl();
    explicit AccessibleControl(const platform::ui::Rect& frame);

    bool isFlipped() const override { return true; }

    bool isHovered() const { return hovered_; }
    void setHovered(bool hovered);
    bool isPressed() const { return pressed_; }
    void setPressed(bool pressed);

    /// In a key window as its first responder.
    bool hasKeyboardFocus() const;
    bool focusCameFromMouse() const { return focusCameFromMouse_; }
    /// The condition for the focus ring: keyboard focus not taken by a click.
    bool showsKeyboardFocus() const { return hasKeyboardFocus() && !focusCameFromMouse_; }

    virtual double keyStepDB() const { return 0.5; }
    virtual double fineStepDB() const { return 0.1; }

    virtual std::string axRole() const { return "AXButton"; }
    virtual std::string axLabel() const { return {}; }
    virtual std::optional<std::string> axValue() const { return std::nullopt; }
    virtual bool axEnabled() const { return true; }
    virtual bool axHidden() const { return isHiddenOrHasHiddenAncestor(); }
    virtual bool axActivate() { return false; }
    virtual bool axIncrement() { return false; }
    virtual bool axDecrement() { return false; }
    virtual bool axIncrementFine() { return axIncrement(); }
    virtual bool axDecrementFine() { return axDecrement(); }
    /// Enabled and not hidden.
    bool isOperable() const { return axEnabled() && !axHidden(); }

    /// Whether a key operates the control (Tab, Space, Return, Enter, and
    /// for sliders the arrows, Home and End), by its modifier rules.
    bool handlesInteractionKey(const platform::ui::Event& event) const;

    // Platform behaviour.
    void updateTrackingAreas() override;
    void mouseEntered(const platform::ui::Event& event) override;
    void mouseExited(const platform::ui::Event& event) override;
    void mouseDown(const platform::ui::Event& event) override;
    void mouseUp(const platform::ui::Event& event) override;
    void viewDidMoveToWindow() override;
    bool acceptsFirstResponder() const override { return isOperable(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void keyDown(const platform::ui::Event& event) override;
    platform::ui::View* hitTest(platform::ui::Point pointInSuperview) override;

    bool isAccessibilityElement() const override { return !axHidden(); }
    std::string accessibilityRole() const override;
    std::string accessibilityLabel() const override { return axLabel(); }
    std::optional<platform::ui::AccessibilityValue> accessibilityValue() const override;
    bool isAccessibilityEnabled() const override { return isOperable(); }
    bool accessibilityPerformPress() override { return isOperable() && axActivate(); }
    bool accessibilityPerformIncrement() override { return isOperable() && axIncrement(); }
    bool accessibilityPerformDecrement() override { return isOperable() && axDecrement(); }

    /// The label of a titled control: its tool tip when set, else `title`.
    std::string labelOr(const std::string& title) const { return toolTip().empty() ? title : toolTip(); }

protected:
    friend class StateFixtures;  // shows controls pressed on its sheets

    /// Marks the press, redraws and takes focus as a mouse focus.
    void beginMouseInteraction();
    /// Ends the press display after the control has acted.
    void finishClickInteraction();
    /// A click on a control that acts on the press: marks the press, takes
    /// focus, runs `axActivate()` at once and ends the press display.
    void pressAndActivate();
    /// Any interaction key turns a mouse focus into a keyboard focus.
    void beginKeyboardInteraction();
    /// Sliders draw their own focus mark instead of the ring.
    virtual bool drawsFocusRing() const { return true; }

    /// Hover wash, press wash and focus ring along `path`, drawn after the
    /// body and before the text. The ring is always the palette's ink.
    void drawInteractionOverlay(std::optional<platform::ui::Color> activeFill,
                                std::optional<platform::ui::Color> inactiveFill, const platform::ui::BezierPath& path,
                                std::optional<platform::ui::Color> focusColor);

private:
    bool hovered_ = false;
    bool pressed_ = false;
    bool focusCameFromMouse_ = false;
};

}  // namespace zevro
