#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Platform/UI/Color.h"

namespace zevro {

/// The colour text of the system: six hexadecimal digits with an optional
/// leading '#', as every colour stored as text (source and output colours)
/// is written.
///
/// Surrounding white space is ignored; only one '#' is removed; the six
/// characters parse as an unsigned number, so a leading '+' counts as one of
/// them and '-' only parses when every digit after it is zero. None for
/// anything else.
std::optional<platform::ui::Color> colorFromHexString(std::optional<std::string_view> text);

/// Red from bits 16–23, green 8–15, blue 0–7, each divided by 255.
platform::ui::Color colorFromHex(std::uint32_t hex, double alpha = 1);

/// The colour as 0xRRGGBB: each channel × 255 rounded half away from zero
/// (the one rounding used for every 8-bit conversion of a colour here) and
/// clamped to 0…255. Opacity is ignored.
std::uint32_t hexValue(const platform::ui::Color& color);

}  // namespace zevro
