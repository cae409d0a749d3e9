/*
 * Paints linear and radial colour gradients into the thread's current GraphicsContext through
 * Cairo patterns. The constructor sorts the stops by location once. Each draw builds a pattern
 * from them, with locations clamped to 0…1 and the end colours padded outwards. It hands the
 * pattern to the context's render path, clipped to a rect, path or oval, so the context's shadow
 * and compositing apply, and then destroys the pattern. A draw does nothing when no context is
 * current or there are no stops.
 */
#include "Platform/UI/Gradient.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Platform/UI/GraphicsContext.h"
#include "Platform/UI/Internal/BezierPathNative.h"
#include "Platform/UI/Internal/GraphicsContextNative.h"

namespace zevro::platform::ui {

namespace {

void addStops(cairo_pattern_t* pattern, const std::vector<Gradient::Stop>& stops) {
    for (const auto& [color, location] : stops)
        cairo_pattern_add_color_stop_rgba(pattern, std::clamp(location, 0.0, 1.0), color.red(), color.green(),
                                          color.blue(), color.alpha());
    // PAD carries the first and last stop colours past the ends of the gradient instead of leaving
    // those areas transparent.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
}

// The bounds given to render are the area a shadow, if one is set, is computed over. The save and
// restore stop the clip from outliving this paint.
void paintClipped(GraphicsContext& gc, const Rect& bounds, const BezierPath* clip, cairo_pattern_t* pattern) {
    GraphicsContext::Native::render(gc, bounds, [&](cairo_t* cr) {
        cairo_save(cr);
        if (clip) {
            BezierPath::Native::addTo(*clip, cr);
        } else {
            cairo_rectangle(cr, bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height);
        }
        cairo_clip(cr);
        cairo_set_source(cr, pattern);
        cairo_paint(cr);
        cairo_restore(cr);
    });
}

// The gradient line runs through the rect's centre along the angle, and its half-length is the
// rect projected onto that direction. The 0 and 1 stops therefore touch opposite edges or corners:
// a 100×50 rect at 0° gives half = 50, from minX to maxX; at 90° it gives half = 25, from minY to
// maxY.
cairo_pattern_t* linearAcross(const Rect& r, double angleDegrees, const std::vector<Gradient::Stop>& stops) {
    const double theta = angleDegrees * std::numbers::pi / 180.0;
    const double cx = std::cos(theta), sy = std::sin(theta);
    const double half = (std::abs(r.width() * cx) + std::abs(r.height() * sy)) / 2;
    cairo_pattern_t* pattern =
        cairo_pattern_create_linear(r.midX() - cx * half, r.midY() - sy * half, r.midX() + cx * half, r.midY() + sy * half);
    addStops(pattern, stops);
    return pattern;
}

}  // namespace

Gradient::Gradient(std::vector<Stop> stops) : stops_(std::move(stops)) {
    // stable_sort keeps stops at equal locations in the order they were given, which is what turns
    // two such stops into a hard step from the first colour to the second.
    std::stable_sort(stops_.begin(), stops_.end(), [](const Stop& a, const Stop& b) { return a.second < b.second; });
}

void Gradient::draw(const Rect& rect, double angleDegrees) const {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc || rect.isEmpty() || stops_.empty()) return;
    const Rect r = rect.standardized();
    cairo_pattern_t* pattern = linearAcross(r, angleDegrees, stops_);
    paintClipped(*gc, r, nullptr, pattern);
    cairo_pattern_destroy(pattern);
}

void Gradient::draw(const BezierPath& path, double angleDegrees) const {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc || path.isEmpty() || stops_.empty()) return;
    const Rect r = path.bounds();
    cairo_pattern_t* pattern = linearAcross(r, angleDegrees, stops_);
    paintClipped(*gc, r, &path, pattern);
    cairo_pattern_destroy(pattern);
}

void Gradient::drawRadial(Point center, double radius, const Rect& ovalClip) const {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc || stops_.empty() || ovalClip.isEmpty()) return;
    cairo_pattern_t* pattern = cairo_pattern_create_radial(center.x, center.y, 0, center.x, center.y, radius);
    addStops(pattern, stops_);
    const BezierPath oval = BezierPath::oval(ovalClip);
    // The pattern is not fitted to the oval: its size comes only from center and radius, and the
    // oval only clips it.
    paintClipped(*gc, ovalClip.standardized(), &oval, pattern);
    cairo_pattern_destroy(pattern);
}

void Gradient::drawRadial(Point startCenter, double startRadius, Point endCenter, double endRadius) const {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc || stops_.empty()) return;
    cairo_pattern_t* pattern = cairo_pattern_create_radial(startCenter.x, startCenter.y, startRadius, endCenter.x,
                                                           endCenter.y, endRadius);
    addStops(pattern, stops_);
    const Rect bounds = gc->clipBounds();
    paintClipped(*gc, bounds, nullptr, pattern);
    cairo_pattern_destroy(pattern);
}

}  // namespace zevro::platform::ui
