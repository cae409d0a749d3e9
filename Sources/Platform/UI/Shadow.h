#pragma once

#include "Platform/UI/Color.h"
#include "Platform/UI/Size.h"

namespace zevro::platform::ui {

/// A drop shadow. The offset is in points along the current user space's
/// axes (positive height points towards increasing y, so it moves down in a
/// flipped context); offset and blur are not scaled by user transforms.
struct Shadow {
    Size offset;
    double blurRadius = 0;
    Color color = Color::black().withAlpha(1.0 / 3.0);
    bool operator==(const Shadow&) const = default;
};

}  // namespace zevro::platform::ui
