/*
 * Rect geometry over sizes that may be negative: min and max read the standardised edges, the set
 * operations and insets work on the standardised form, and empty results collapse to the zero
 * rect.
 */
#include "Platform/UI/Rect.h"

#include <algorithm>
#include <cmath>

namespace zevro::platform::ui {

double Rect::minX() const { return std::min(origin.x, origin.x + size.width); }
double Rect::maxX() const { return std::max(origin.x, origin.x + size.width); }
// Origin plus half the signed width gives the same centre as the standardised rect.
double Rect::midX() const { return origin.x + size.width * 0.5; }
double Rect::minY() const { return std::min(origin.y, origin.y + size.height); }
double Rect::maxY() const { return std::max(origin.y, origin.y + size.height); }
double Rect::midY() const { return origin.y + size.height * 0.5; }
double Rect::width() const { return std::abs(size.width); }
double Rect::height() const { return std::abs(size.height); }

Rect Rect::standardized() const { return {minX(), minY(), width(), height()}; }

Rect Rect::insetBy(double dx, double dy) const {
    Rect r = standardized();
    r.origin.x += dx;
    r.origin.y += dy;
    r.size.width -= 2 * dx;
    r.size.height -= 2 * dy;
    // Insets larger than the rect give zero, e.g. a 10-wide rect inset by 6 on each side.
    if (r.size.width < 0 || r.size.height < 0) return zero();
    return r;
}

Rect Rect::inset(const EdgeInsets& insets, bool flipped) const {
    Rect r = standardized();
    // In a flipped view the top inset lies at the low-y edge, so it is the one that moves the
    // origin.
    const double below = flipped ? insets.top : insets.bottom;
    r.origin.x += insets.left;
    r.origin.y += below;
    r.size.width -= insets.left + insets.right;
    r.size.height -= insets.top + insets.bottom;
    if (r.size.width < 0 || r.size.height < 0) return zero();
    return r;
}

Rect Rect::offsetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width, size.height}; }

Rect Rect::unionWith(const Rect& other) const {
    // An empty operand yields the other one, standardised; a NaN-sized rect counts as empty here.
    if (isEmpty()) return other.standardized();
    if (other.isEmpty()) return standardized();
    const double x0 = std::min(minX(), other.minX());
    const double y0 = std::min(minY(), other.minY());
    const double x1 = std::max(maxX(), other.maxX());
    const double y1 = std::max(maxY(), other.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::intersection(const Rect& other) const {
    const double x0 = std::max(minX(), other.minX());
    const double y0 = std::max(minY(), other.minY());
    const double x1 = std::min(maxX(), other.maxX());
    const double y1 = std::min(maxY(), other.maxY());
    // Touching edges leave zero width, which counts as no overlap.
    if (x1 <= x0 || y1 <= y0) return zero();
    return {x0, y0, x1 - x0, y1 - y0};
}

bool Rect::intersects(const Rect& other) const { return !intersection(other).isEmpty(); }

bool Rect::contains(Point p) const {
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

bool Rect::contains(const Rect& other) const {
    // An empty rect neither contains nor is contained.
    if (isEmpty() || other.isEmpty()) return false;
    return other.minX() >= minX() && other.maxX() <= maxX() && other.minY() >= minY() && other.maxY() <= maxY();
}

// A NaN size also counts as empty; a negative size does not.
bool Rect::isEmpty() const { return size.width == 0 || size.height == 0 || std::isnan(size.width) || std::isnan(size.height); }

Rect Rect::integral() const {
    if (isEmpty()) return zero();
    const double x0 = std::floor(minX());
    const double y0 = std::floor(minY());
    // E.g. (0.5, 1.2, 2, 2) becomes (0, 1, 3, 3): the edges floor to 0 and 1, and the far edges
    // 2.5 and 3.2 ceil to 3 and 4.
    return {x0, y0, std::ceil(maxX()) - x0, std::ceil(maxY()) - y0};
}

}  // namespace zevro::platform::ui
