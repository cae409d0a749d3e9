#pragma once

#include <cstdint>
#include <optional>

#include "Platform/UI/Color.h"
#include "ZevroMonitorApp/Actions/MacroColor.h"
#include "ZevroMonitorApp/Look/ThemePalette.h"
#include "ZevroMonitorApp/Model/Rovoruv.h"
#include "ZevroMonitorApp/Model/Source.h"

namespace zevro {

/// The colour a macro colour shows: coral, cyan, warn and green are the
/// palette's, gray its muted, purple, blue and white fixed colours.
platform::ui::Color displayColor(MacroColor color, const ThemePalette& palette);
/// Colour index 1 to 8 as the macro colour at position index − 1; none otherwise.
std::optional<platform::ui::Color> colorForIndex(std::int64_t index, const ThemePalette& palette);

/// The colour a source or an output shows: its colour text when that
/// parses, else its colour index, else none.
std::optional<platform::ui::Color> displayColor(const Source& source, const ThemePalette& palette);
std::optional<platform::ui::Color> displayColor(const Rovoruv& output, const ThemePalette& palette);

}  // namespace zevro
