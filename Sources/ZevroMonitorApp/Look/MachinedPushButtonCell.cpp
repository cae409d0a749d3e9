/*
 * Draws push buttons as a desk key cap with an uppercased legend, or as a metal plate or disabled
 * well with the plain title. The look is chosen again at every draw.
 */
#include "ZevroMonitorApp/Look/MachinedPushButtonCell.h"

#include <algorithm>

#include "Platform/Text/UnicodeCase.h"
#include "Platform/UI/Button.h"
#include "ZevroMonitorApp/Look/DeskControlStyle.h"
#include "ZevroMonitorApp/Look/MachinedControlStyle.h"
#include "ZevroMonitorApp/Look/MetalStyle.h"

namespace zevro {

using platform::ui::ParagraphStyle;
using platform::ui::Rect;

void MachinedPushButtonCell::drawButton(const platform::ui::Button& button, const Rect& bounds) {
    const bool enabled = button.isEnabled();
    if (MachinedControlStyle::deskStyle()) {
        // The cap always uses the off face; only the button's highlight is passed through.
        DeskControlStyle::drawCap(bounds, MachinedControlStyle::offCapFace(), false, button.isHighlighted(), 4);
        const double size = MachinedControlStyle::titleFont(button).pointSize();
        const platform::ui::Color ink = DeskControlStyle::legend(std::nullopt);
        // The legend keeps the title font's point size in the legend face and is tracked by 6% of
        // that size, 0.78 points at 13 points. It is dimmed to 35% when disabled, with 6 points
        // kept clear at each side.
        MachinedControlStyle::drawLine(platform::uppercased(button.title()), MachinedControlStyle::legendFont(size),
                                       enabled ? ink : ink.withAlpha(0.35), size * 0.06, ParagraphStyle::Align::center,
                                       bounds.insetBy(6, 0));
        return;
    }
    if (enabled) MetalStyle::drawPlate(bounds, 5, std::nullopt, button.isHighlighted(), false);
    else MachinedControlStyle::drawDisabledWell(bounds, 5);
    // Metal titles keep the control's font with no extra kerning, inside 6-point side margins
    // whose width never goes below zero.
    MachinedControlStyle::drawLine(button.title(), MachinedControlStyle::titleFont(button),
                                   MachinedControlStyle::ink(enabled, false), 0, ParagraphStyle::Align::center,
                                   {bounds.minX() + 6, bounds.minY(), std::max(bounds.width() - 12, 0.0), bounds.height()});
}

}  // namespace zevro
