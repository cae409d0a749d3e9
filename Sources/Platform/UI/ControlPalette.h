/*
 * Declares the twelve named colours a standard control look draws with, and the two stock
 * palettes.
 */
#pragma once

#include "Platform/UI/Color.h"

namespace zevro::platform::ui {

/// The colours of the standard control looks.
struct ControlPalette {
    Color bezel;
    Color bezelPressed;
    Color border;
    Color text;
    Color disabledText;
    Color accent;
    Color onAccent;
    Color track;
    Color knob;
    Color fieldBackground;
    Color placeholder;
    Color selection;

    static ControlPalette light();
    static ControlPalette dark();
    // Defaulted, so two palettes are equal only when all twelve colours match.
    bool operator==(const ControlPalette&) const = default;
};

}  // namespace zevro::platform::ui
