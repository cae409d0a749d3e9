#pragma once

#include <optional>
#include <string>

#include "Platform/UI/Color.h"
#include "Platform/UI/Font.h"
#include "Platform/UI/ParagraphStyle.h"
#include "Platform/UI/Point.h"
#include "Platform/UI/Rect.h"

namespace zevro::platform::ui {
class Control;
}  // namespace zevro::platform::ui

namespace zevro {

/// What the machined cells share: the choice of look, title and legend
/// inks and fonts, the pop-up chevron and the disabled well. Everything is
/// read from the current theme at each call. Main thread only.
namespace MachinedControlStyle {

/// The desk look is in force (the theme names a desk kit that loads);
/// otherwise the cells draw in the metal look.
bool deskStyle();
/// Ink of titles: on glass the display ink, else the label colour on the
/// background (desk) or the palette's ink (metal); dimmed when disabled.
platform::ui::Color ink(bool enabled, bool onGlass);
/// The pop-up double chevron centred at `at`; without a colour in the
/// label ink.
void chevron(platform::ui::Point at, bool enabled, std::optional<platform::ui::Color> color);

/// The control's font (the cells always have one).
platform::ui::Font titleFont(const platform::ui::Control& control);
/// The desk legend face at `size`, the bold system font when it is missing.
platform::ui::Font legendFont(double size);
/// A rounded well of `rect` inset by half a point with a faint line rim.
void drawDisabledWell(const platform::ui::Rect& rect, double radius);
/// The face of a desk cap that is off: the swatch's cap, else the palette's surface.
platform::ui::Color offCapFace();
/// Whether the current drawing runs top-down (no context counts as top-down).
bool drawingFlipped();
/// One line of text centred vertically in `rect` at its measured height.
void drawLine(const std::string& text, const platform::ui::Font& font, const platform::ui::Color& color, double kern,
              platform::ui::ParagraphStyle::Align align, const platform::ui::Rect& rect);

}  // namespace MachinedControlStyle
}  // namespace zevro
