/*
 * Draws an editable text field inside a glass well (desk look) or a metal screen, then hands the
 * text to the platform's standard interior drawing with ink colours from the theme, and reports
 * insets that keep the text clear of the bezel.
 */
#include "ZevroMonitorApp/Look/MachinedTextFieldCell.h"

#include <algorithm>

#include "Platform/UI/StandardControlLook.h"
#include "Platform/UI/TextField.h"
#include "ZevroMonitorApp/Look/DeskControlStyle.h"
#include "ZevroMonitorApp/Look/MachinedControlStyle.h"
#include "ZevroMonitorApp/Look/MetalStyle.h"
#include "ZevroMonitorApp/Look/Theme.h"

namespace zevro {

using platform::ui::Rect;

void MachinedTextFieldCell::drawTextField(const platform::ui::TextField& field, const Rect& bounds) {
    // The well is drawn first so the text drawn by drawTextFieldInterior lands on top of it.
    if (MachinedControlStyle::deskStyle()) DeskControlStyle::drawGlass(bounds, 4);
    else MetalStyle::drawScreen(bounds, 5);

    const ThemePalette palette = Theme::current();
    // A colour set on the field wins; otherwise a palette with a screen uses the screen's ink, so
    // the text matches other screen readouts.
    const platform::ui::Color ink = field.textColor.value_or(palette.screen ? palette.screen->ink : palette.ink);
    // Starts from the platform palette so that colours other than the three text colours set below
    // keep their standard values.
    platform::ui::ControlPalette colors = platform::ui::currentControlPalette();
    colors.text = ink;
    colors.disabledText = ink.withAlpha(0.38);
    colors.placeholder = ink.withAlpha(0.42);
    platform::ui::drawTextFieldInterior(field, colors);
}

std::optional<platform::ui::Size> MachinedTextFieldCell::textFieldInsets(const platform::ui::TextField& field) const {
    // The desk look always uses 3; the metal look clears the bezel by one point, with 3 as the
    // minimum. Example: bezel inset 4 gives 5, and a non-metal theme (inset 0) gives 3. The
    // vertical inset is always 2.
    const double dx =
        MachinedControlStyle::deskStyle() ? 3 : std::max(MetalStyle::screenBezelInset(field.bounds()) + 1, 3.0);
    return platform::ui::Size{dx, 2};
}

}  // namespace zevro
