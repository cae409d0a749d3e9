/*
 * Draws a slider as a metal channel with a coral indicator from the start up to the value, then a
 * brushed knob at the slider's own knob rectangle, in every look. drawSlider draws the bar first
 * so the knob paints over it.
 */
#include "ZevroMonitorApp/Look/MachinedSliderCell.h"

#include <algorithm>

#include "Platform/UI/BezierPath.h"
#include "Platform/UI/GraphicsContext.h"
#include "Platform/UI/Slider.h"
#include "ZevroMonitorApp/Look/MachinedControlStyle.h"
#include "ZevroMonitorApp/Look/MetalStyle.h"
#include "ZevroMonitorApp/Look/Theme.h"

namespace zevro {

using platform::ui::BezierPath;
using platform::ui::Rect;

void MachinedSliderCell::drawBar(const platform::ui::Slider& slider, const Rect& bar) {
    const ThemePalette palette = Theme::current();
    // The value's position within the range; a floor of 0.0001 on the range avoids dividing by
    // zero. With min 0, max 10 and value 2.5 the fraction is 0.25.
    const double fraction =
        (slider.doubleValue() - slider.minValue) / std::max(slider.maxValue - slider.minValue, 0.0001);
    // Dark palettes use the anodised form of the coral.
    const platform::ui::Color tint = palette.isDark ? MetalStyle::anodised(palette.coral) : palette.coral;
    if (!slider.isVertical()) {
        MetalStyle::drawChannel(BezierPath::roundedRect({bar.minX(), bar.midY() - 2, bar.width(), 4}, 2, 2));
        // A value at or below the minimum draws no indicator.
        if (fraction > 0)
            MetalStyle::drawChannelIndicator(
                {bar.minX() + 1, bar.midY() - 1.5, std::max(fraction * bar.width() - 1, 0.0), 3}, tint);
        return;
    }
    // Vertical: the channel runs down the middle and fills from the bottom on screen.
    MetalStyle::drawChannel(BezierPath::roundedRect({bar.midX() - 2, bar.minY(), 4, bar.height()}, 2, 2));
    if (fraction <= 0) return;
    const double length = std::max(fraction * bar.height() - 1, 0.0);
    // In a top-down context the indicator is anchored at the bar's bottom edge at maxY and rises.
    // Otherwise it starts at minY, which is then the bottom.
    const double start = MachinedControlStyle::drawingFlipped() ? bar.maxY() - 1 - length : bar.minY() + 1;
    MetalStyle::drawChannelIndicator({bar.midX() - 1.5, start, 3, length}, tint);
}

void MachinedSliderCell::drawKnob(const Rect& knob) {
    // The face is inset 1 point at the sides and 3 at top and bottom, and its size is clamped at
    // zero.
    const Rect face{knob.minX() + 1, knob.minY() + 3, std::max(knob.width() - 2, 0.0), std::max(knob.height() - 6, 0.0)};
    BezierPath path = BezierPath::roundedRect(face, 3, 3);
    // Shadow, face, bevel and then a 1-point outline in the theme's line colour, each painted over
    // the last.
    MetalStyle::drawContactShadow(path, 1.6);
    MetalStyle::drawFace(path, 1.5);
    MetalStyle::drawBevel(path, 1);
    path.setLineWidth(1);
    if (auto* gc = platform::ui::GraphicsContext::current()) gc->setStroke(Theme::current().line);
    path.stroke();
}

void MachinedSliderCell::drawSlider(const platform::ui::Slider& slider, const Rect& bounds) {
    drawBar(slider, bounds);
    drawKnob(slider.knobRect());
}

}  // namespace zevro
