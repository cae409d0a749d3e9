#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "Platform/Foundation/EnumTable.h"
#include "Platform/UI/Color.h"

namespace zevro {

/// The accent laid over the theme: it recolours the lit and selected states
/// and picks the colour variant of the desk kit. `default_` is the theme's
/// own accent (the keyword takes the underscore).
enum class DeskAccent { default_, blue, green, teal, violet };

/// Menu item text, swatch tool tip and end of its accessibility label.
std::string_view title(DeskAccent accent);
/// Lamp colour on dark themes; none for the default accent.
std::optional<platform::ui::Color> onDark(DeskAccent accent);
/// Lamp colour on light themes; none for the default accent.
std::optional<platform::ui::Color> onLight(DeskAccent accent);
/// The ink on a lit accent lamp of a dark theme.
const platform::ui::Color& inkOnLamp();

}  // namespace zevro

template <>
struct zevro::platform::EnumTable<zevro::DeskAccent> {
    static constexpr std::array<EnumCase<DeskAccent>, 5> cases{{
        {DeskAccent::default_, "default"},
        {DeskAccent::blue, "blue"},
        {DeskAccent::green, "green"},
        {DeskAccent::teal, "teal"},
        {DeskAccent::violet, "violet"},
    }};
};
