#pragma once

#include "Platform/UI/Point.h"
#include "Platform/UI/Rect.h"
#include "Platform/UI/Size.h"

namespace zevro::platform::ui {

/// x' = a·x + c·y + tx, y' = b·x + d·y + ty. Composition helpers apply the
/// new step before the existing transform (as drawing calls do).
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform rotation(double radians);

    Point apply(Point p) const;
    Size apply(Size s) const;  // ignores translation
    /// Bounding box of the transformed corners.
    Rect apply(const Rect& r) const;
    /// Identity when the transform cannot be inverted.
    AffineTransform inverted() const;
    bool isInvertible() const;
    bool isIdentity() const { return *this == AffineTransform{}; }

    AffineTransform translated(double x, double y) const;
    AffineTransform scaled(double sx, double sy) const;
    AffineTransform rotated(double radians) const;
    /// `first` applied, then this.
    AffineTransform concatenating(const AffineTransform& first) const;

    bool operator==(const AffineTransform&) const = default;
};

}  // namespace zevro::platform::ui
