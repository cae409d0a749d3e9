/*
 * Draws a small outlined text label, sized to its text, in the current theme's material. Badge
 * holds the text, font, corner radius and colours. When the stroke and text colours are not given,
 * they are read from the palette at construction, so a later theme change does not recolour an
 * existing badge. Drawing is passed to the free function drawOutlinedBadge, which gives machined
 * themes an etched outline and engraved text and other themes a plain stroke and centred text.
 */
#include "ZevroMonitorApp/Look/Widgets/Badge.h"

#include <algorithm>
#include <cmath>

#include "ZevroMonitorApp/Look/MetalStyle.h"
#include "ZevroMonitorApp/Look/Theme.h"

namespace zevro {

using platform::ui::AttributedString;
using platform::ui::BezierPath;
using platform::ui::Color;
using platform::ui::Font;
using platform::ui::Rect;

Badge::Badge(std::string text, std::optional<Color> strokeColor, std::optional<Color> textColor,
             std::optional<Font> textFont, double radius)
    : font(textFont.value_or(WidgetLook::interfaceFont(10, platform::ui::FontWeight::bold))),
      cornerRadius(radius),
      text_(std::move(text)),
      strokeColor_(strokeColor.value_or(Theme::current().line)),
      textColor_(textColor.value_or(Theme::current().muted)) {
    wantsLayer = true;
}

void Badge::setText(std::string text) {
    text_ = std::move(text);
    // Changing the text or the font invalidates the intrinsic size, so layout measures the badge
    // again.
    invalidateIntrinsicContentSize();
    setNeedsDisplay(true);
}

void Badge::setRefontableFont(const Font& newFont) {
    font = newFont;
    invalidateIntrinsicContentSize();
    setNeedsDisplay(true);
}

platform::ui::Size Badge::intrinsicContentSize() const {
    const auto size = measure(text_, font);
    // Adds 5 points of padding at each side and 2 above and below, with a 16-point minimum: text
    // measuring 30.2×12 gives 41×16.
    return {std::max(std::ceil(size.width) + 10, 16.0), std::max(std::ceil(size.height) + 4, 16.0)};
}

void Badge::draw(const Rect&) {
    // A collapsed view draws nothing.
    if (bounds().width() <= 0 || bounds().height() <= 0) return;
    drawOutlinedBadge(bounds(), cornerRadius, strokeColor_, text_, font, textColor_);
}

void drawOutlinedBadge(const Rect& bounds, double radius, const Color& stroke, const std::string& text, const Font& font,
                       const Color& ink) {
    // Inset by half a point so a stroke centred on the outline stays inside the bounds.
    const BezierPath outline = BezierPath::roundedRect(bounds.insetBy(0.5, 0.5), radius, radius);
    const bool machined = Theme::current().material == ThemeMaterial::machined;
    if (machined)
        MetalStyle::drawEtchedOutline(outline, stroke);
    else
        WidgetLook::stroke(outline, stroke);
    const AttributedString label = machined ? MetalStyle::engraved(text, font, ink, platform::ui::ParagraphStyle::Align::center)
                                            : AttributedString(text, WidgetLook::centredAttributes(font, ink));
    const auto size = label.size();
    // The text rect is centred in the bounds using the measured label size.
    label.draw(WidgetLook::centredTextRect(bounds, size, size.width));
}

}  // namespace zevro
