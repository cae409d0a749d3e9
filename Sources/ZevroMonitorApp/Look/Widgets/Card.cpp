/*
 * Draws the rounded panel behind a group of controls. Its colours come from the palette when it is
 * built and stay until the setters replace them; each setter redraws through WidgetLook. Drawing
 * first records the outline for layout. A baked image, a render-kit part or the metal routines can
 * then take over before the flat fill and stroke are drawn.
 */
#include "ZevroMonitorApp/Look/Widgets/Card.h"

#include "ZevroMonitorApp/Look/LayoutRecorder.h"
#include "ZevroMonitorApp/Look/MetalStyle.h"
#include "ZevroMonitorApp/Look/Theme.h"
#include "ZevroMonitorApp/Look/Widgets/WidgetLook.h"

namespace zevro {

using platform::ui::BezierPath;
using platform::ui::Color;
using platform::ui::Rect;

Card::Card(std::optional<Color> bgColor, std::optional<Color> borderColor, double radius)
    : cornerRadius(radius),
      bgColor_(bgColor.value_or(Theme::current().surface)),
      borderColor_(borderColor.value_or(Theme::current().line)) {
    wantsLayer = true;
}

void Card::setBgColor(Color color) { WidgetLook::assignRedrawing(*this, bgColor_, color); }
void Card::setBorderColor(Color color) { WidgetLook::assignRedrawing(*this, borderColor_, color); }

void Card::draw(const Rect&) {
    const Rect b = bounds();
    // A half-point inset keeps a 1 pt outline inside the bounds rather than half clipped at the
    // edge.
    const Rect inset = b.insetBy(0.5, 0.5);
    const BezierPath outline = BezierPath::roundedRect(inset, cornerRadius, cornerRadius);
    // This is recorded before any early return, so baked and kit-drawn cards are recorded too.
    LayoutRecorder::record("card", className(), inset, cornerRadius);
    if (WidgetLook::bakedCheck("card", *this, b)) return;
    // Machined cards ignore bgColor_ and borderColor_ entirely.
    if (Theme::current().material == ThemeMaterial::machined) {
        if (WidgetLook::drawKitPart("panel", b, true)) return;
        MetalStyle::drawContactShadow(outline, 3);
        MetalStyle::drawFace(outline, 1);
        MetalStyle::drawBevel(outline, 1);
        return;
    }
    WidgetLook::fill(outline, bgColor_);
    WidgetLook::stroke(outline, borderColor_);
}

}  // namespace zevro
