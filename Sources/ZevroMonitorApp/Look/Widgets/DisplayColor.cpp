/*
 * Maps macro colours, colour indexes and the colour fields of sources and outputs to the colour
 * the interface shows. A record's parsed colour text wins over its index. An index is read as a
 * 1-based position in the macro colour enum's case table.
 */
#include "ZevroMonitorApp/Look/Widgets/DisplayColor.h"

#include "ZevroMonitorApp/Look/ColorHex.h"

namespace zevro {

using platform::ui::Color;

Color displayColor(MacroColor color, const ThemePalette& p) {
    switch (color) {
        case MacroColor::coral: return p.coral;
        case MacroColor::cyan: return p.cyan;
        case MacroColor::warn: return p.warn;
        case MacroColor::green: return p.green;
        case MacroColor::purple: return colorFromHex(0xA855F7);
        case MacroColor::blue: return colorFromHex(0x3B82F6);
        case MacroColor::white: return colorFromHex(0xF8FAFC);
        case MacroColor::gray: return p.muted;
    }
    // Reached only for a value outside the listed cases, which falls back to muted just as gray
    // does.
    return p.muted;
}

std::optional<Color> colorForIndex(std::int64_t index, const ThemePalette& palette) {
    const auto& cases = platform::EnumTable<MacroColor>::cases;
    // Index 1 is the first case. Zero, negative indexes and anything past the table give none.
    if (index < 1 || index > static_cast<std::int64_t>(cases.size())) return std::nullopt;
    return displayColor(cases[static_cast<std::size_t>(index - 1)].value, palette);
}

namespace {

template <class Record>
std::optional<Color> recordColor(const Record& record, const ThemePalette& palette) {
    // Works for any record with colorHex and colorIndex fields. Text that fails to parse falls
    // back to the index.
    if (auto parsed = colorFromHexString(record.colorHex)) return parsed;
    return colorForIndex(record.colorIndex, palette);
}

}  // namespace

std::optional<Color> displayColor(const Source& source, const ThemePalette& palette) { return recordColor(source, palette); }

std::optional<Color> displayColor(const Rovoruv& output, const ThemePalette& palette) { return recordColor(output, palette); }

}  // namespace zevro
