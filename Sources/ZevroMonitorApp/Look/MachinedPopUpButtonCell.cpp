/*
 * Draws a pop-up button as glass on the desk, a metal plate when enabled under metal, or a
 * disabled well otherwise. It then draws the selected item's title and a double chevron on top.
 * The look is chosen from the current theme at every draw.
 */
#include "ZevroMonitorApp/Look/MachinedPopUpButtonCell.h"

#include <algorithm>

#include "Platform/UI/PopUpButton.h"
#include "ZevroMonitorApp/Look/DeskControlStyle.h"
#include "ZevroMonitorApp/Look/MachinedControlStyle.h"
#include "ZevroMonitorApp/Look/MetalStyle.h"
#include "ZevroMonitorApp/Look/Theme.h"

namespace zevro {

using platform::ui::Rect;

platform::ui::AttributedString MachinedPopUpButtonCell::titleString(const platform::ui::PopUpButton& button,
                                                                    bool enabled) {
    platform::ui::TextAttributes attributes;
    attributes.font = MachinedControlStyle::titleFont(button);
    // On the desk the title sits on glass, so it takes the display ink.
    attributes.color = MachinedControlStyle::ink(enabled, MachinedControlStyle::deskStyle());
    attributes.paragraph.align = platform::ui::ParagraphStyle::Align::left;
    attributes.paragraph.lineBreak = platform::ui::ParagraphStyle::Break::truncateTail;
    return {button.titleOfSelectedItem(), attributes};
}

void MachinedPopUpButtonCell::drawPopUpButton(const platform::ui::PopUpButton& button, const Rect& bounds) {
    const bool enabled = button.isEnabled();
    const bool desk = MachinedControlStyle::deskStyle();
    if (desk) {
        DeskControlStyle::drawGlass(bounds, 4);
    } else if (enabled) {
        MetalStyle::drawPlate(bounds, 5, std::nullopt, button.isHighlighted(), false);
    } else {
        MachinedControlStyle::drawDisabledWell(bounds, 5);
    }

    const platform::ui::AttributedString title = titleString(button, enabled);
    const double height = title.size().height;
    // 8 points free at the left, 22 at the right for the chevron.
    title.draw({bounds.minX() + 8, bounds.midY() - height / 2, std::max(bounds.width() - 30, 0.0), height});

    std::optional<platform::ui::Color> chevronColor;
    if (desk) {
        const auto swatch = DeskControlStyle::swatch();
        // On the desk the chevron takes the swatch's dim colour, or the theme's muted colour
        // without a swatch. Under metal it stays empty, so chevron uses the label ink.
        chevronColor = swatch ? swatch->dim : Theme::current().muted;
    }
    // The chevron is centred 11 points in from the right edge, the middle of the 22 points kept
    // free.
    MachinedControlStyle::chevron({bounds.maxX() - 11, bounds.midY()}, enabled, chevronColor);
}

}  // namespace zevro
