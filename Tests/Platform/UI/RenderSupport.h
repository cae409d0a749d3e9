/*
 * Helpers that draw into an offscreen bitmap and count the drawn pixels in a region.
 */
#pragma once

#include <functional>

#include "Platform/UI/Bitmap.h"
#include "Platform/UI/GraphicsContext.h"
#include "Platform/UI/Size.h"

namespace zevro::platform::ui::testing {

/// Renders `draw` into a fresh bitmap of `points` at `scale`.
inline Bitmap renderPoints(Size points, double scale, bool flipped, const std::function<void(GraphicsContext&)>& draw) {
    Bitmap bitmap = Bitmap::forPoints(points, scale);
    GraphicsContext context(bitmap, flipped);
    // The scope keeps context as the current graphics context while draw runs.
    GraphicsContext::Scope scope(context);
    draw(context);
    return bitmap;
}

// Counts pixels with nonzero alpha in the half-open box x0..x1, y0..y1, in bitmap pixels;
// positions where pixelAt gives nothing are not counted.
inline int inkPixels(const Bitmap& bitmap, int x0, int y0, int x1, int y1) {
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (auto p = bitmap.pixelAt(x, y); p && p->a > 0) ++count;
    return count;
}

}  // namespace zevro::platform::ui::testing
