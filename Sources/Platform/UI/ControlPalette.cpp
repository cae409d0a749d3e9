/*
 * Supplies the light and dark palettes, listing the colours in the struct's field order, from
 * bezel through selection.
 */
#include "Platform/UI/ControlPalette.h"

namespace zevro::platform::ui {

ControlPalette ControlPalette::light() {
    // In the light palette the bezels are near white against dark text, and the accent is a blue
    // with white text on it.
    return {Color::white(1.0),
            Color::white(0.82),
            Color::white(0.62),
            Color::white(0.1),
            Color::white(0.55),
            Color::srgb(0.0, 0.45, 0.9),
            Color::white(1.0),
            Color::white(0.78),
            Color::white(1.0),
            Color::white(1.0),
            Color::white(0.6),
            Color::srgb(0.7, 0.82, 1.0)};
}

ControlPalette ControlPalette::dark() {
    // The dark palette inverts the greys: near-white text on mid-grey bezels and a dark field
    // background.
    return {Color::white(0.36),
            Color::white(0.5),
            Color::white(0.2),
            Color::white(0.92),
            Color::white(0.5),
            Color::srgb(0.04, 0.52, 1.0),
            Color::white(1.0),
            Color::white(0.28),
            Color::white(0.85),
            Color::white(0.16),
            Color::white(0.45),
            Color::srgb(0.16, 0.33, 0.55)};
}

}  // namespace zevro::platform::ui
