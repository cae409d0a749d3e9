#pragma once

#include <cairo.h>

#include "Platform/UI/BezierPath.h"

namespace zevro::platform::ui {

/// Hands a path and its stroke settings to a Cairo context.
struct BezierPath::Native {
    /// Replaces the context's path with this one and sets the fill rule.
    static void addTo(const BezierPath& path, cairo_t* cr);
    static void applyStrokeSettings(const BezierPath& path, cairo_t* cr);
    /// How far a stroke can reach beyond the outline.
    static double strokeOutset(const BezierPath& path);
};

}  // namespace zevro::platform::ui
