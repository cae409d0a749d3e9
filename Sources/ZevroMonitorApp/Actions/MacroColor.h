#pragma once

#include <array>

#include "Platform/Foundation/EnumTable.h"

namespace zevro {

/// A macro slot's colour; gray marks an empty slot. The order is that of
/// the colour menu.
enum class MacroColor { coral, cyan, warn, green, purple, blue, white, gray };

}  // namespace zevro

template <>
struct zevro::platform::EnumTable<zevro::MacroColor> {
    static constexpr std::array<EnumCase<MacroColor>, 8> cases{{
        {MacroColor::coral, "coral"},
        {MacroColor::cyan, "cyan"},
        {MacroColor::warn, "warn"},
        {MacroColor::green, "green"},
        {MacroColor::purple, "purple"},
        {MacroColor::blue, "blue"},
        {MacroColor::white, "white"},
        {MacroColor::gray, "gray"},
    }};
};
