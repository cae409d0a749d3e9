/*
 * Implements the 2-D affine transform: point and size mapping, bounding boxes, inversion and
 * composition. Each translated, scaled or rotated call builds its step and passes it to
 * concatenating as the step applied first.
 */
#include "Platform/UI/AffineTransform.h"

#include <algorithm>
#include <cmath>

namespace zevro::platform::ui {

AffineTransform AffineTransform::rotation(double radians) {
    const double c = std::cos(radians), s = std::sin(radians);
    // Positive angles turn the x axis toward +y: (1,0) maps to (cos, sin).
    return {c, s, -s, c, 0, 0};
}

Point AffineTransform::apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }

Size AffineTransform::apply(Size s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }

Rect AffineTransform::apply(const Rect& r) const {
    const Point corners[4] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                              apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})};
    // A 90° rotation maps the rect (0,0,2,1) to corners spanning x from -1 to 0 and y from 0 to 2,
    // giving about (-1,0,1,2).
    double x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
    for (const Point& p : corners) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

bool AffineTransform::isInvertible() const {
    const double det = a * d - b * c;
    return det != 0 && std::isfinite(det);
}

AffineTransform AffineTransform::inverted() const {
    const double det = a * d - b * c;
    if (det == 0 || !std::isfinite(det)) return {};
    const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    // The new translation is the old one passed through the inverted linear part and negated, so
    // translation(3,4) inverts to translation(-3,-4).
    return {ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
}

AffineTransform AffineTransform::concatenating(const AffineTransform& first) const {
    // (this ∘ first)(p) = this(first(p))
    return {a * first.a + c * first.b,
            b * first.a + d * first.b,
            a * first.c + c * first.d,
            b * first.c + d * first.d,
            a * first.tx + c * first.ty + tx,
            b * first.tx + d * first.ty + ty};
}

// The new step runs first: scale(2,2).translated(1,0) maps (0,0) to (2,0).
AffineTransform AffineTransform::translated(double x, double y) const { return concatenating(translation(x, y)); }
AffineTransform AffineTransform::scaled(double sx, double sy) const { return concatenating(scale(sx, sy)); }
AffineTransform AffineTransform::rotated(double radians) const { return concatenating(rotation(radians)); }

}  // namespace zevro::platform::ui
