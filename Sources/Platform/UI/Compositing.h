/*
 * Names the compositing operations, from the Porter–Duff set to the multiply and screen blends,
 * and the image interpolation qualities.
 */
#pragma once

namespace zevro::platform::ui {

enum class Compositing {
    clear,
    copy,
    sourceOver,
    sourceIn,
    sourceOut,
    sourceAtop,
    destinationOver,
    destinationIn,
    destinationOut,
    destinationAtop,
    exclusiveOr,
    plusLighter,
    multiply,
    screen,
};

enum class Interpolation { defaultQuality, none, low, medium, high };

}  // namespace zevro::platform::ui
