/*
 * Looks up accent titles and lamp colours in one fixed table. A zero colour means the accent has
 * no lamp of its own, and lamp turns it into none.
 */
#include "ZevroMonitorApp/Look/DeskAccent.h"

#include <cstdint>

#include "ZevroMonitorApp/Look/ColorHex.h"

namespace zevro {

using platform::ui::Color;

namespace {

struct AccentRow {
    DeskAccent accent;
    std::string_view title;
    std::uint32_t onDark;  // 0 = no lamp of its own
    std::uint32_t onLight;
};

constexpr AccentRow kRows[] = {
    {DeskAccent::default_, "Studio", 0, 0},
    {DeskAccent::blue, "Blue", 0x5AA0FF, 0x1F4FBF},
    {DeskAccent::green, "Green", 0x4ADE80, 0x156433},
    {DeskAccent::teal, "Teal", 0x2DD4BF, 0x115E59},
    {DeskAccent::violet, "Violet", 0xB794F6, 0x6C27D8},
};

const AccentRow& row(DeskAccent accent) {
    for (const auto& r : kRows)
        if (r.accent == accent) return r;
    // An accent missing from the table falls back to the first row, the default accent.
    return kRows[0];
}

std::optional<Color> lamp(std::uint32_t hex) {
    if (hex == 0) return std::nullopt;
    return colorFromHex(hex);
}

}  // namespace

std::string_view title(DeskAccent accent) { return row(accent).title; }
std::optional<Color> onDark(DeskAccent accent) { return lamp(row(accent).onDark); }
std::optional<Color> onLight(DeskAccent accent) { return lamp(row(accent).onLight); }

const Color& inkOnLamp() {
    // Built once, on the first call, and shared by every caller.
    static const Color ink = colorFromHex(0x0B0F14);
    return ink;
}

}  // namespace zevro
