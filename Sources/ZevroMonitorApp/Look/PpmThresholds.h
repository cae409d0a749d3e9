#pragma once

#include "Platform/UI/Color.h"

namespace zevro {

/// Colour zones of the peak programme meters and the loudness bar: the scale
/// runs from −60 to 0 dB, yellow from −18 dB, red from −6 dB; each boundary
/// belongs to the upper zone.
namespace PpmThresholds {

enum class ColorZone { green, yellow, red };

inline constexpr double yellowFraction = 0.7;
inline constexpr double redFraction = 0.9;
inline constexpr double yellowDB = -18;
inline constexpr double redDB = -6;

const platform::ui::Color& greenColor();
const platform::ui::Color& yellowColor();
const platform::ui::Color& redColor();

/// Fraction 0…1 of the meter scale; −∞ and everything below −60 dB is 0.
double fraction(double dB);
ColorZone zone(double dB);
ColorZone zone(double fraction, double yellow, double red);

}  // namespace PpmThresholds

}  // namespace zevro
