#pragma once

#include <memory>
#include <string_view>

#include "Platform/UI/Color.h"
#include "Platform/UI/FontWeight.h"
#include "Platform/UI/Image.h"

namespace zevro::platform::ui {

/// Our own vector symbols ("mic.fill", "lock.fill"), drawn in one colour
/// into a square of `pointSize`; heavier weights draw thicker strokes.
/// Nothing for a name we do not draw, so callers take their fallback.
std::shared_ptr<Image> symbolImage(std::string_view name, double pointSize, FontWeight weight, const Color& color);

}  // namespace zevro::platform::ui
