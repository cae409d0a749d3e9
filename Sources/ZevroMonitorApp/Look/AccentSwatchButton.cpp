/*
 * Draws one accent as a key cap and applies that accent on a click, Space, Return or an
 * accessibility press. Each of these paths calls Theme::applyAccent directly. The button never
 * sets isSelected itself; its row sets that flag from the theme. The ring is drawn from isSelected
 * and from whether this button is the window's first responder.
 */
#include "ZevroMonitorApp/Look/AccentSwatchButton.h"

#include "Platform/UI/BezierPath.h"
#include "Platform/UI/Event.h"
#include "Platform/UI/GraphicsContext.h"
#include "Platform/UI/Window.h"
#include "ZevroMonitorApp/Look/AccentSwatch.h"
#include "ZevroMonitorApp/Look/DeskControlStyle.h"
#include "ZevroMonitorApp/Look/DeskKit.h"
#include "ZevroMonitorApp/Look/Theme.h"

namespace zevro {

using platform::ui::BezierPath;
using platform::ui::Color;
using platform::ui::Rect;

namespace {
constexpr std::uint16_t kReturnKey = 36;
}

AccentSwatchButton::AccentSwatchButton(DeskAccent accent) : accent_(accent) {
    setToolTip(std::string(title(accent)));
    setAccessibilityElement(true);
    setAccessibilityRole("AXRadioButton");
    setAccessibilityLabel("Accent " + std::string(title(accent)));
}

void AccentSwatchButton::drawFace(const Rect& cap, const Color& face) const {
    // With a desk kit loaded, the face is drawn as a kit key cap. Otherwise it is a plain rounded
    // rectangle of radius 4 in the face colour.
    if (DeskKit::current()) {
        DeskControlStyle::drawCap(cap, face, true, false, 4);
        return;
    }
    auto* gc = platform::ui::GraphicsContext::current();
    gc->setFill(face);
    BezierPath::roundedRect(cap, 4, 4).fill();
}

void AccentSwatchButton::draw(const Rect&) {
    auto* gc = platform::ui::GraphicsContext::current();
    if (!gc) return;
    const Rect cap = bounds().insetBy(4, 4);
    drawFace(cap, accentSwatch(accent_));
    // For the default accent, the key lamp is clipped to the triangle along the cap's minY and
    // minX edges, so the cap shows both colours split along a diagonal.
    if (accent_ == DeskAccent::default_) {
        gc->saveState();
        BezierPath triangle;
        triangle.moveTo({cap.minX(), cap.minY()});
        triangle.lineTo({cap.maxX(), cap.minY()});
        triangle.lineTo({cap.minX(), cap.maxY()});
        triangle.close();
        triangle.addClip();
        drawFace(cap, accentKeyLamp(DeskAccent::default_));
        gc->restoreState();
    }
    const bool focused = window() && window()->firstResponder() == this;
    // Selection wins over focus: a selected button gets a 2-pt ink ring, and a focused but
    // unselected one gets a 1-pt muted ring.
    if (isSelected || focused) {
        const ThemePalette palette = Theme::current();
        BezierPath ring = BezierPath::roundedRect(bounds().insetBy(1, 1), 6, 6);
        ring.setLineWidth(isSelected ? 2 : 1);
        gc->setStroke(isSelected ? palette.ink : palette.muted);
        ring.stroke();
    }
}

void AccentSwatchButton::mouseDown(const platform::ui::Event&) { Theme::applyAccent(accent_); }

void AccentSwatchButton::keyDown(const platform::ui::Event& event) {
    if (event.charactersIgnoringModifiers == " " || event.keyCode == kReturnKey) {
        Theme::applyAccent(accent_);
        return;
    }
    Control::keyDown(event);
}

bool AccentSwatchButton::accessibilityPerformPress() {
    Theme::applyAccent(accent_);
    return true;
}

// The button is redrawn on every focus change, so the focus ring appears and disappears with
// first-responder status.
bool AccentSwatchButton::becomeFirstResponder() {
    setNeedsDisplay(true);
    return Control::becomeFirstResponder();
}

bool AccentSwatchButton::resignFirstResponder() {
    setNeedsDisplay(true);
    return Control::resignFirstResponder();
}

}  // namespace zevro
