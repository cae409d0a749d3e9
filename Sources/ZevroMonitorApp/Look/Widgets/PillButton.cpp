/*
 * Implements the pill button's state, colours and drawing. Each setter goes through
 * assignRedrawing, and setNeedsDisplay counts redraw requests per button while the test map is
 * set. colors picks the fill, outline and title colours from the style and on state. titleText and
 * draw adapt those colours to the flat or machined look. When a desk style is present, draw hands
 * the whole job to drawDeskKey, which takes its lamp and legend from deskAppearance. axActivate
 * runs a copy of onClick.
 */
#include "ZevroMonitorApp/Look/Widgets/PillButton.h"

#include <algorithm>
#include <utility>

#include "ZevroMonitorApp/Look/MetalStyle.h"
#include "ZevroMonitorApp/Look/Theme.h"

namespace zevro {

using platform::ui::AttributedString;
using platform::ui::BezierPath;
using platform::ui::Color;
using platform::ui::FontWeight;
using platform::ui::Rect;
using platform::ui::Size;
using Lamp = WidgetDeskStyle::Lamp;

std::optional<std::map<const void*, int>> PillButton::invalidationsForTest;

PillButton::PillButton(std::string title, Style style, bool isOn)
    : title_(std::move(title)), style_(style), isOn_(isOn) {}

void PillButton::setTitle(std::string title) {
    // The intrinsic size is invalidated only when assignRedrawing reports a change, because the
    // width follows the title.
    if (WidgetLook::assignRedrawing(*this, title_, std::move(title))) invalidateIntrinsicContentSize();
}

void PillButton::setStyle(Style style) { WidgetLook::assignRedrawing(*this, style_, style); }
void PillButton::setOn(bool on) { WidgetLook::assignRedrawing(*this, isOn_, on); }
void PillButton::setProminence(Prominence prominence) { WidgetLook::assignRedrawing(*this, prominence_, prominence); }
void PillButton::setShapeRadius(std::optional<double> radius) { WidgetLook::assignRedrawing(*this, shapeRadius_, radius); }
void PillButton::setForegroundColorOverride(std::optional<Color> color) {
    WidgetLook::assignRedrawing(*this, foregroundOverride_, std::move(color));
}
void PillButton::setBorderColorOverride(std::optional<Color> color) {
    WidgetLook::assignRedrawing(*this, borderOverride_, std::move(color));
}

void PillButton::setEnabled(bool enabled) {
    if (enabled_ != enabled) WidgetLook::assignEnabled(*this, enabled_, enabled);
}

void PillButton::setNeedsDisplay(bool needsDisplay) {
    // Only requests with true are counted, keyed by this button's address.
    if (needsDisplay && invalidationsForTest) ++(*invalidationsForTest)[this];
    AccessibleControl::setNeedsDisplay(needsDisplay);
}

bool PillButton::hasFill() const {
    switch (style_) {
        case Style::outlineGray: return false;
        case Style::outlineCoral:
        case Style::outlineWarn: return isOn_;
        default: return true;
    }
}

PillButton::Colors PillButton::colors(const ThemePalette& p) const {
    Colors c;
    switch (style_) {
        // Example: outlineCoral that is off gets no fill, a coral outline and a coral title. When
        // on, it gets a coral fill with coralInk text.
        case Style::outlineGray: c = isOn_ ? Colors{std::nullopt, p.coral, p.coral} : Colors{std::nullopt, p.line, p.muted}; break;
        case Style::outlineCoral: c = isOn_ ? Colors{p.coral, p.coral, p.coralInk} : Colors{std::nullopt, p.coral, p.coral}; break;
        case Style::fillCoral: c = {p.coral, p.coral, p.coralInk}; break;
        case Style::fillCyan: c = {p.cyan, p.cyan, p.cyanText}; break;
        case Style::outlineWarn: c = isOn_ ? Colors{p.warn, p.warn, Color::black()} : Colors{std::nullopt, p.warn, p.warn}; break;
        case Style::fillWarn: c = {p.warn, p.warn, Color::black()}; break;
    }
    // The foreground override applies only to unfilled states, so filled keys keep their
    // contrasting ink; the outline takes the override at 55 % alpha.
    if (!c.fill && foregroundOverride_) {
        c.title = *foregroundOverride_;
        c.outline = foregroundOverride_->withAlpha(0.55);
    }
    return c;
}

PillButton::DeskAppearance PillButton::deskAppearance(const WidgetDeskStyle* desk) const {
    switch (style_) {
        // Lit states map to a lamp colour, and unlit outline keys get no lamp. Only the unlit
        // warning key gets a legend colour, the desk's red print, and only when a desk is passed
        // in.
        case Style::outlineGray: return {isOn_ ? std::optional(Lamp::cyan) : std::nullopt, std::nullopt};
        case Style::outlineCoral: return {isOn_ ? std::optional(Lamp::warm) : std::nullopt, std::nullopt};
        case Style::fillCoral: return {Lamp::warm, std::nullopt};
        case Style::fillCyan: return {Lamp::cyan, std::nullopt};
        case Style::outlineWarn:
            if (isOn_) return {Lamp::red, std::nullopt};
            return {std::nullopt, desk ? std::optional(desk->redPrint()) : std::nullopt};
        case Style::fillWarn: return {Lamp::amber, std::nullopt};
    }
    return {};
}

// The inset is half the padding, at most 6. With the default padding of 24 it is 6, so
// deskLegendNeed comes to the legend width plus 12.
double PillButton::deskLegendInset() const { return std::min(horizontalPadding / 2, 6.0); }

double PillButton::deskLegendNeed() const { return WidgetLook::legendWidth(title_, 12) + 2 * deskLegendInset(); }

AttributedString PillButton::titleText(const ThemePalette& palette) const {
    const auto font = WidgetLook::interfaceFont(12, FontWeight::bold);
    const WidgetLookKind look = WidgetLook::kind(palette);
    Colors c = colors(palette);
    if (look == WidgetLookKind::machined) {
        if (c.fill) c.title = MetalStyle::capInk(*c.fill);
        // Takes the engraved attributes from a one-character sample and swaps in the centred
        // paragraph, so the real title is engraved but laid out centred. Filled states use the ink
        // computed for their cap.
        auto attributes = MetalStyle::engraved("x", font, c.title, platform::ui::ParagraphStyle::Align::center).runs().front().second;
        attributes.paragraph = WidgetLook::centredAttributes(font, c.title).paragraph;
        return AttributedString(title_, attributes);
    }
    return AttributedString(title_, WidgetLook::centredAttributes(font, c.title));
}

Rect PillButton::titleRect() const {
    return WidgetLook::centredTextRect(bounds(), titleText(Theme::current()).size(), bounds().width() - horizontalPadding);
}

Size PillButton::intrinsicContentSize() const {
    // The width follows the look in use: the desk legend width, or the bold 12-pt measure. The
    // result is at least 32 wide and always 28 high. Example: a 40-pt title with the default
    // padding gives 64 × 28.
    const double titleWidth = WidgetLook::desk() ? WidgetLook::legendWidth(title_, 12)
                                                 : measure(title_, WidgetLook::interfaceFont(12, FontWeight::bold)).width;
    return {std::max(32.0, titleWidth + horizontalPadding), 28};
}

void PillButton::draw(const Rect&) {
    if (const WidgetDeskStyle* desk = WidgetLook::desk()) {
        drawDeskKey(*desk);
        return;
    }
    const ThemePalette palette = Theme::current();
    const Rect b = bounds();
    // With no radius set the button is a capsule; the half-point inset keeps the outline stroke
    // within the bounds.
    const double r = shapeRadius_.value_or(b.height() / 2);
    const BezierPath outline = BezierPath::roundedRect(b.insetBy(0.5, 0.5), r, r);
    const Colors c = colors(palette);
    BezierPath overlay = outline;
    // The machined look draws a key for primary buttons and a plate for secondary ones. The
    // interaction overlay then follows the face they return, not the outer outline. A border
    // override is stroked 2.5 pt inside the bounds.
    if (WidgetLook::kind(palette) == WidgetLookKind::machined) {
        const double reduced = std::max(r - 1, 1.0);
        if (prominence_ == Prominence::primary) {
            overlay = BezierPath::roundedRect(MetalStyle::drawKey(b, r, c.fill, isPressed(), isHovered()), reduced, reduced);
        } else {
            const auto face = MetalStyle::drawPlate(b, r, c.fill, isPressed(), isHovered());
            overlay = BezierPath::roundedRect(face.rect, face.radius, face.radius);
        }
        if (borderOverride_) WidgetLook::stroke(BezierPath::roundedRect(b.insetBy(2.5, 2.5), reduced, reduced), *borderOverride_);
    } else {
        if (c.fill) WidgetLook::fill(outline, *c.fill);
        WidgetLook::stroke(outline, borderOverride_.value_or(c.outline));
    }
    // Unfilled buttons pass coral and surface to the overlay in place of a fill colour.
    if (c.fill)
        drawInteractionOverlay(c.fill, c.fill, overlay, palette.ink);
    else
        drawInteractionOverlay(palette.coral, palette.surface, overlay, palette.ink);
    WidgetLook::drawCentredTitle(titleText(palette), b, b.width() - horizontalPadding);
}

void PillButton::drawDeskKey(const WidgetDeskStyle& desk) {
    const ThemePalette palette = Theme::current();
    const Rect b = bounds();
    const DeskAppearance look = deskAppearance(&desk);
    // The face is the lamp colour when lit, otherwise the desk swatch's cap, otherwise the palette
    // surface. The cap's corner radius is at most 4.
    Color face = look.lamp ? desk.lamp(*look.lamp) : (desk.swatch() ? desk.swatch()->cap : palette.surface);
    const BezierPath cap = desk.drawCap(b, face, look.lamp.has_value(), isPressed(), std::min(b.height() / 2, 4.0));
    if (borderOverride_) WidgetLook::stroke(cap, *borderOverride_);
    drawInteractionOverlay(std::nullopt, std::nullopt, cap, palette.ink);
    Color legend = look.legend.value_or(desk.legend(look.lamp));
    // A foreground override replaces only the legend of unlit keys. Disabled keys fade through
    // legendAlpha, which is multiplied into the colour's own alpha.
    if (!look.lamp && foregroundOverride_) legend = *foregroundOverride_;
    legend = legend.withAlpha(legend.alpha() * WidgetLook::legendAlpha(enabled_));
    const Rect area = b.insetBy(deskLegendInset(), 0);
    WidgetLook::drawCentredTitle(WidgetLook::legendText(title_, 12, legend), area, area.width());
}

void PillButton::mouseDown(const platform::ui::Event&) { pressAndActivate(); }

bool PillButton::axActivate() {
    // Disabled or hidden buttons refuse activation and report false, so accessibility sees the
    // action fail.
    if (!enabled_ || isHiddenOrHasHiddenAncestor()) return false;
    if (auto action = onClick) action();  // a copy: the action may replace or free the button's own
    return true;
}

}  // namespace zevro
