#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "Platform/UI/Color.h"
#include "Platform/UI/Font.h"
#include "Platform/UI/ParagraphStyle.h"
#include "Platform/UI/Point.h"

namespace zevro {

/// The print side of the desk kit: the desk's display typeface (registered
/// from the font file that ships with the application) and the legend and
/// paint colours of the current kit. Main thread only.
namespace DeskPrint {

inline constexpr std::string_view brandFaceName = "FENTODisplay-Regular";
inline constexpr std::string_view legendFaceName = "DINAlternate-Bold";

/// The display face at `size`: the shipped display font, else the legend
/// face, else the bold system font.
platform::ui::Font brandFace(double size);
/// The shipped display font file, or none.
std::optional<std::filesystem::path> brandFontURL();

/// Key legend when unlit (#CCC9C2 without a kit colour).
platform::ui::Color legend();
/// Legend on a lit key of a warm, cyan or amber lamp (#100C08 by default).
platform::ui::Color legendLit();
/// Panel print (the legend colour by default).
platform::ui::Color paint();
/// Legend on a lit red-lamp key; none when the kit does not say.
std::optional<platform::ui::Color> legendOnRed();

/// One line of text whose capitals are centred vertically on `centre.y`,
/// starting at, ending at or centred on `centre.x` by `align`; no kern after
/// the last letter. The font is `font`, else the legend face, else the bold
/// system font.
void draw(std::string_view text, double size, double kern, const platform::ui::Color& color, platform::ui::Point centre,
          platform::ui::ParagraphStyle::Align align, bool flipped,
          std::optional<platform::ui::Font> font = std::nullopt);

}  // namespace DeskPrint

}  // namespace zevro
