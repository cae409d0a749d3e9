/*
 * Draws a stepper as two stacked halves, each a desk cap, a metal plate or a disabled well
 * carrying a stroked arrow. The upper half's arrow points up. Orientation comes from the current
 * context, so the up half lands at the top of the screen whether or not the context is flipped.
 */
#include "ZevroMonitorApp/Look/MachinedStepperCell.h"

#include "Platform/UI/BezierPath.h"
#include "Platform/UI/GraphicsContext.h"
#include "Platform/UI/Stepper.h"
#include "ZevroMonitorApp/Look/DeskControlStyle.h"
#include "ZevroMonitorApp/Look/MachinedControlStyle.h"
#include "ZevroMonitorApp/Look/MetalStyle.h"

namespace zevro {

using platform::ui::BezierPath;
using platform::ui::Color;
using platform::ui::Rect;

void MachinedStepperCell::drawStepper(const platform::ui::Stepper& stepper, const Rect& bounds) {
    const bool enabled = stepper.isEnabled();
    const bool desk = MachinedControlStyle::deskStyle();
    // "Down" on screen grows y in a top-down context.
    const double down = MachinedControlStyle::drawingFlipped() ? 1 : -1;
    const double half = bounds.height() / 2;
    const Rect lowY{bounds.minX(), bounds.minY(), bounds.width(), half};
    const Rect highY{bounds.minX(), bounds.minY() + half, bounds.width(), half};
    // In a top-down context the half with lower y is on top. With bounds at y 0 and height 22, the
    // top half spans y 0 to 11 and the bottom half 11 to 22.
    const Rect& top = down > 0 ? lowY : highY;
    const Rect& bottom = down > 0 ? highY : lowY;

    Color arrowInk;
    if (desk) {
        const Color legend = DeskControlStyle::legend(std::nullopt);
        arrowInk = enabled ? legend : legend.withAlpha(0.35);
    } else {
        // Desk arrows use the legend colour, at 35% when disabled; metal arrows use the label ink
        // at 80%, or 30% when disabled.
        arrowInk = MachinedControlStyle::ink(enabled, false).withAlpha(enabled ? 0.8 : 0.3);
    }
    for (const auto& [part, up] : {std::pair{top, true}, std::pair{bottom, false}}) {
        const Rect r = part.insetBy(0.5, 0.5);
        if (desk) DeskControlStyle::drawCap(r, MachinedControlStyle::offCapFace(), false, false, 3);
        else if (enabled) MetalStyle::drawPlate(r, 3, std::nullopt, false, false);
        else MachinedControlStyle::drawDisabledWell(part, 3);

        // The up arrow's apex points to the top of the screen.
        const double toApex = (up ? -1 : 1) * down;
        BezierPath arrow;
        // For the up arrow in a top-down context toApex is -1: the arms end 1.6 points below the
        // middle and the apex sits 1.8 points above it.
        arrow.moveTo({r.midX() - 3.5, r.midY() - toApex * 1.6});
        arrow.lineTo({r.midX(), r.midY() + toApex * 1.8});
        arrow.lineTo({r.midX() + 3.5, r.midY() - toApex * 1.6});
        arrow.setLineWidth(1.5);
        arrow.setLineCap(platform::ui::LineCap::round);
        arrow.setLineJoin(platform::ui::LineJoin::round);
        if (auto* gc = platform::ui::GraphicsContext::current()) gc->setStroke(arrowInk);
        arrow.stroke();
    }
}

}  // namespace zevro
