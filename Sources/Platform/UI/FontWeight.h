/*
 * Declares the nine font weights and their conversions to a name, from a name (empty when nothing
 * matches) and to a number.
 */
#pragma once

#include <optional>
#include <string_view>

namespace zevro::platform::ui {

enum class FontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

std::string_view toString(FontWeight weight);
std::optional<FontWeight> fontWeightFromString(std::string_view text);
/// CSS-style numeric weight (100…900).
int numericWeight(FontWeight weight);

}  // namespace zevro::platform::ui
