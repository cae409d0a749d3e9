/*
 * A square toggle key drawn in one of three looks: the desk look when WidgetLook supplies a desk
 * style, a machined metal plate, or a flat rounded square. A mouse press goes to pressAndActivate.
 * axActivate flips isOn_, redraws and calls onToggle, while setOn changes the state without
 * notifying.
 */
#include "ZevroMonitorApp/Look/Widgets/SquareToggle.h"

#include "ZevroMonitorApp/Look/MetalStyle.h"
#include "ZevroMonitorApp/Look/Theme.h"

namespace zevro {

using platform::ui::BezierPath;
using platform::ui::Color;
using platform::ui::FontWeight;
using platform::ui::Rect;
using Lamp = WidgetDeskStyle::Lamp;

// The default tint is read once here, so a later theme change does not recolour it.
SquareToggle::SquareToggle(std::string title, std::optional<Color> tint, bool isOn)
    : AccessibleControl(Rect(0, 0, 28, 28)),
      title_(std::move(title)),
      isOn_(isOn),
      tint_(tint.value_or(Theme::current().coral)) {}

void SquareToggle::setEnabled(bool enabled) { WidgetLook::assignEnabled(*this, enabled_, enabled); }

Lamp SquareToggle::deskLamp() const {
    const ThemePalette palette = Theme::current();
    // The tint is matched exactly, in this order. Any other tint maps to warm, including one that
    // matched an earlier theme's palette.
    if (tint_ == palette.cyan) return Lamp::cyan;
    if (tint_ == WidgetLook::warningRed()) return Lamp::red;
    if (tint_ == palette.warn) return Lamp::amber;
    return Lamp::warm;
}

platform::ui::View* SquareToggle::hitTest(platform::ui::Point pointInSuperview) {
    // A disabled or hidden key returns null, so it takes no clicks.
    if (!enabled_ || isHidden()) return nullptr;
    const auto local = transformToSuperview().inverted().apply(pointInSuperview);
    return mouse(local, bounds()) ? this : nullptr;  // the title never takes the click
}

void SquareToggle::mouseDown(const platform::ui::Event&) { pressAndActivate(); }

bool SquareToggle::axActivate() {
    // Returns false without toggling while disabled, or when the key or any ancestor is hidden.
    if (!enabled_ || isHiddenOrHasHiddenAncestor()) return false;
    isOn_ = !isOn_;
    setNeedsDisplay(true);
    if (auto action = onToggle) action(isOn_);
    return true;
}

void SquareToggle::draw(const Rect&) {
    if (const WidgetDeskStyle* desk = WidgetLook::desk()) {
        drawDesk(*desk);
        return;
    }
    const ThemePalette palette = Theme::current();
    const Rect b = bounds();
    BezierPath overlay = BezierPath::roundedRect(b.insetBy(0.5, 0.5), 8, 8);
    const bool machined = WidgetLook::kind(palette) == WidgetLookKind::machined;
    // The metal plate returns its face rect and radius, and the hover and press overlay follows
    // that face instead of the outer square.
    if (machined) {
        const auto face = MetalStyle::drawPlate(b, 8, isOn_ ? std::optional(tint_) : std::nullopt, isPressed(), isHovered());
        overlay = BezierPath::roundedRect(face.rect, face.radius, face.radius);
    } else if (isOn_) {
        WidgetLook::fill(overlay, tint_);
    } else {
        WidgetLook::stroke(overlay, palette.line);
    }
    drawInteractionOverlay(tint_, palette.surface, overlay, palette.ink);
    // A lit key uses the plate's cap ink or coralInk, depending on the look; an unlit key uses
    // muted.
    const Color ink = isOn_ ? (machined ? MetalStyle::capInk(tint_) : palette.coralInk) : palette.muted;
    const platform::ui::AttributedString text(drawnTitle(),
                                              WidgetLook::centredAttributes(WidgetLook::interfaceFont(12, FontWeight::bold), ink));
    const auto size = text.size();
    text.draw(WidgetLook::centredTextRect(b, size, size.width));  // natural size, never truncated
}

void SquareToggle::drawDesk(const WidgetDeskStyle& desk) {
    const ThemePalette palette = Theme::current();
    const Rect b = bounds();
    // A lamp colour is used only while on. An off key uses the desk swatch's cap when there is
    // one, else the palette surface.
    const std::optional<Lamp> lamp = isOn_ ? std::optional(deskLamp()) : std::nullopt;
    const Color face = lamp ? desk.lamp(*lamp) : (desk.swatch() ? desk.swatch()->cap : palette.surface);
    const BezierPath cap = desk.drawCap(b, face, isOn_, isPressed(), 4);
    drawInteractionOverlay(std::nullopt, std::nullopt, cap, palette.ink);
    Color legend = desk.legend(lamp);
    // The legend's own alpha is scaled by legendAlpha for the enabled state.
    legend = legend.withAlpha(legend.alpha() * WidgetLook::legendAlpha(enabled_));
    WidgetLook::drawCentredTitle(WidgetLook::legendText(drawnTitle(), 12, legend), b, b.width());
}

}  // namespace zevro
