#pragma once

#include <vector>

#include "Platform/UI/Rect.h"

namespace zevro {

/// Thins a row of scale labels, sorted by their left edge, so that none
/// come closer than `gap`: the leftmost and the rightmost win, and the ones
/// between are kept left to right while they clear both the last one kept
/// and the rightmost. When the two ends themselves collide, only the
/// leftmost stays. Returns the indices kept.
std::vector<std::size_t> thinScaleLabels(const std::vector<platform::ui::Rect>& sortedFrames, double gap);

}  // namespace zevro
