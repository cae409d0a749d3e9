/*
 * Maps meter levels in dB to a 0…1 scale and a colour zone, and holds the three zone colours. The
 * colours are built on first use and then kept for the rest of the run.
 */
#include "ZevroMonitorApp/Look/PpmThresholds.h"

#include <algorithm>
#include <cmath>

#include "ZevroMonitorApp/Look/ColorHex.h"

namespace zevro::PpmThresholds {

using platform::ui::Color;

const Color& greenColor() {
    static const Color color = colorFromHex(0x1F8A4C);
    return color;
}

const Color& yellowColor() {
    static const Color color = colorFromHex(0xF2C94C);
    return color;
}

const Color& redColor() {
    static const Color color = colorFromHex(0xE74C3C);
    return color;
}

// Silence, NaN and −∞ all give 0.
double fraction(double dB) {
    // NaN fails both tests below and would leak into drawing; it reads as silence.
    if (std::isnan(dB) || dB == -INFINITY) return 0;
    // Levels are linear from −60 to 0 and clamped below −60. Example: −18 gives 0.7 and −6 gives
    // 0.9, which equal yellowFraction and redFraction.
    if (dB < 0) return (std::max(dB, -60.0) + 60) / 60;
    // Zero and anything louder fill the scale.
    return 1;
}

ColorZone zone(double dB) {
    // −∞ is sent straight to green, since fraction would also give 0.
    if (dB == -INFINITY) return ColorZone::green;
    return zone(fraction(dB), yellowFraction, redFraction);
}

// Tests red first so the larger threshold wins, and uses ≥ so a value on a boundary goes up a
// zone. Example: f 0.9 is red and 0.7 is yellow.
ColorZone zone(double f, double yellow, double red) {
    if (f >= red) return ColorZone::red;
    if (f >= yellow) return ColorZone::yellow;
    return ColorZone::green;
}

}  // namespace zevro::PpmThresholds
