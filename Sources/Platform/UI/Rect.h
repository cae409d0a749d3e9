#pragma once

#include "Platform/UI/EdgeInsets.h"
#include "Platform/UI/Point.h"
#include "Platform/UI/Size.h"

namespace zevro::platform::ui {

/// A rectangle in a view's coordinates. Sizes may be negative as given; the
/// min/max accessors and the set operations work on the standardised form.
struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(Point o, Size s) : origin(o), size(s) {}
    Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}
    static Rect zero() { return {}; }

    double minX() const;
    double maxX() const;
    double midX() const;
    double minY() const;
    double maxY() const;
    double midY() const;
    double width() const;
    double height() const;

    Rect standardized() const;
    Rect insetBy(double dx, double dy) const;
    Rect inset(const EdgeInsets& insets, bool flipped) const;
    Rect offsetBy(double dx, double dy) const;
    /// Smallest rect holding both; an empty rect adds nothing.
    Rect unionWith(const Rect& other) const;
    /// Overlap; the zero rect when they do not intersect.
    Rect intersection(const Rect& other) const;
    /// True only when the overlap has area: touching rects do not intersect.
    bool intersects(const Rect& other) const;
    /// Half-open containment: min edges inside, max edges outside.
    bool contains(Point p) const;
    bool contains(const Rect& other) const;
    bool isEmpty() const;
    /// Smallest rect of whole numbers holding this one.
    Rect integral() const;

    bool operator==(const Rect&) const = default;
};

}  // namespace zevro::platform::ui
