/*
 * Draws a pop-up-button look around a title and hands every press to onClick; it holds no menu.
 * The title may carry a trailing triangle, which titleOfSelectedItem strips for accessibility and
 * displayedText adds for the flat looks. With a desk style, the choice and the triangle are built
 * as two runs in separate colours over glass. Otherwise a pill outline or a machined plate carries
 * single-colour text. In titleText the enabled state dims only the desk look's runs.
 */
#include "ZevroMonitorApp/Look/Widgets/FakePopupView.h"

#include <string_view>

#include "ZevroMonitorApp/Look/MetalStyle.h"
#include "ZevroMonitorApp/Look/Theme.h"

namespace zevro {

using platform::ui::AttributedString;
using platform::ui::BezierPath;
using platform::ui::Color;
using platform::ui::FontWeight;
using platform::ui::Rect;

namespace {

// The spaced form is the suffix that titleOfSelectedItem strips and displayedText appends.
constexpr std::string_view kTriangle = "\u25BE";
constexpr std::string_view kSpacedTriangle = " \u25BE";

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

FakePopupView::FakePopupView(std::string title, bool coral) : isCoral(coral), title_(std::move(title)) {}

void FakePopupView::setTitle(std::string title) {
    // The intrinsic size is invalidated only when assignRedrawing reports that the title changed.
    if (WidgetLook::assignRedrawing(*this, title_, std::move(title))) invalidateIntrinsicContentSize();
}

void FakePopupView::setEnabled(bool enabled) { WidgetLook::assignEnabled(*this, enabled_, enabled); }

std::string FakePopupView::titleOfSelectedItem() const {
    // Only the spaced form is stripped: "Main ▾" gives "Main", but "Main▾" stays as it is.
    if (endsWith(title_, kSpacedTriangle)) return title_.substr(0, title_.size() - kSpacedTriangle.size());
    return title_;
}

std::string FakePopupView::displayedText() const {
    // "Main" shows as "Main ▾". A title that already ends in the triangle, spaced or not, is shown
    // unchanged.
    return endsWith(title_, kTriangle) ? title_ : title_ + std::string(kSpacedTriangle);
}

AttributedString FakePopupView::titleText(const ThemePalette& palette) const {
    const auto font = WidgetLook::interfaceFont(12, FontWeight::bold);
    if (const WidgetDeskStyle* desk = WidgetLook::desk()) {
        const auto swatch = desk->swatch();
        const double alpha = WidgetLook::legendAlpha(enabled_);
        // Ink is chosen in order: the screen ink or the palette ink, then the swatch's display
        // ink, then, for coral, the swatch's warm lamp or else the palette coral.
        Color ink = palette.screen ? palette.screen->ink : palette.ink;
        if (swatch) ink = swatch->displayInk;
        if (isCoral) ink = swatch && swatch->lamps.count(WidgetDeskStyle::Lamp::warm) ? swatch->lamps.at(WidgetDeskStyle::Lamp::warm)
                                                                                      : palette.coral;
        const Color triangle = swatch ? swatch->dim : palette.muted;
        // Each run's own alpha is multiplied by legendAlpha for the enabled state. The triangle
        // uses the swatch's dim colour, or muted when there is no swatch.
        AttributedString text(titleOfSelectedItem(), WidgetLook::centredAttributes(font, ink.withAlpha(ink.alpha() * alpha)));
        text.append(AttributedString(std::string(kSpacedTriangle),
                                     WidgetLook::centredAttributes(font, triangle.withAlpha(triangle.alpha() * alpha))));
        return text;
    }
    return AttributedString(displayedText(), WidgetLook::centredAttributes(font, isCoral ? palette.coral : palette.muted));
}

Rect FakePopupView::titleRect() const {
    // 24 pt of the width is kept out of the text area, the same allowance that draw and
    // intrinsicContentSize use.
    return WidgetLook::centredTextRect(bounds(), titleText(Theme::current()).size(), bounds().width() - 24);
}

platform::ui::Size FakePopupView::intrinsicContentSize() const {
    // The size is always measured on displayedText at 12 pt bold, even when the desk look draws
    // its two runs instead.
    return {measure(displayedText(), WidgetLook::interfaceFont(12, FontWeight::bold)).width + 24, 26};
}

void FakePopupView::draw(const Rect&) {
    const ThemePalette palette = Theme::current();
    const Rect b = bounds();
    if (const WidgetDeskStyle* desk = WidgetLook::desk()) {
        desk->drawGlass(b, 4);
        drawInteractionOverlay(std::nullopt, std::nullopt, BezierPath::roundedRect(b.insetBy(0.5, 0.5), 4, 4), palette.ink);
    } else {
        // Half the height as the radius gives a pill shape.
        const double r = b.height() / 2;
        const Color outline = isCoral ? palette.coral : palette.line;
        BezierPath path = BezierPath::roundedRect(b.insetBy(0.5, 0.5), r, r);
        if (palette.material == ThemeMaterial::machined) {
            const auto face = MetalStyle::drawPlate(b, r, std::nullopt, isPressed(), isHovered());
            // The overlay and the coral stroke follow the face rectangle and radius that drawPlate
            // returns, not the outer bounds.
            path = BezierPath::roundedRect(face.rect, face.radius, face.radius);
            if (isCoral) WidgetLook::stroke(path, palette.coral.withAlpha(0.7));
        } else {
            WidgetLook::stroke(path, outline);
        }
        drawInteractionOverlay(outline, palette.surface, path, palette.ink);
    }
    WidgetLook::drawCentredTitle(titleText(palette), b, b.width() - 24);
}

void FakePopupView::mouseDown(const platform::ui::Event&) { pressAndActivate(); }

bool FakePopupView::axActivate() {
    // Refuses when disabled or hidden. Otherwise it reports success even when no onClick is set.
    if (!enabled_ || isHiddenOrHasHiddenAncestor()) return false;
    if (auto action = onClick) action();
    return true;
}

}  // namespace zevro
