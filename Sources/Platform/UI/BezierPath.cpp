/*
 * Stores a path as move, line, curve and close elements together with its stroke settings, and
 * turns it into Cairo calls for fill, stroke, clip and hit testing. Native::addTo replays the
 * elements onto a Cairo context. Fill and stroke run inside GraphicsContext::Native::render and
 * pass it the area they can touch, found from bounds and, for strokes, from strokeOutset. current_
 * and subpathStart_ track the pen, so lineTo, curveTo and close continue from the right point,
 * also after append and transformed. Hit testing uses a per-thread scratch context, so it needs no
 * current graphics context.
 */
#include "Platform/UI/BezierPath.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Platform/UI/GraphicsContext.h"
#include "Platform/UI/Internal/BezierPathNative.h"
#include "Platform/UI/Internal/GraphicsContextNative.h"

namespace zevro::platform::ui {

// Kappa for a quarter circle drawn as one cubic.
constexpr double kCircleControl = 0.5522847498307936;

void BezierPath::Native::addTo(const BezierPath& path, cairo_t* cr) {
    cairo_new_path(cr);
    for (const auto& e : path.elements_) {
        switch (e.kind) {
            case BezierPath::Element::Kind::moveTo: cairo_move_to(cr, e.points[0].x, e.points[0].y); break;
            case BezierPath::Element::Kind::lineTo: cairo_line_to(cr, e.points[0].x, e.points[0].y); break;
            case BezierPath::Element::Kind::curveTo:
                // A curve element keeps its end point in points[0] and its controls in points[1]
                // and points[2], while Cairo takes the controls first.
                cairo_curve_to(cr, e.points[1].x, e.points[1].y, e.points[2].x, e.points[2].y, e.points[0].x,
                               e.points[0].y);
                break;
            case BezierPath::Element::Kind::close: cairo_close_path(cr); break;
        }
    }
    // The fill rule is set along with the path because cairo_in_fill and cairo_fill both read it
    // from the context.
    cairo_set_fill_rule(cr, path.windingRule_ == WindingRule::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                                      : CAIRO_FILL_RULE_WINDING);
}

void BezierPath::Native::applyStrokeSettings(const BezierPath& path, cairo_t* cr) {
    cairo_set_line_width(cr, path.lineWidth_);
    cairo_set_line_cap(cr, path.lineCap_ == LineCap::round    ? CAIRO_LINE_CAP_ROUND
                           : path.lineCap_ == LineCap::square ? CAIRO_LINE_CAP_SQUARE
                                                              : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, path.lineJoin_ == LineJoin::round   ? CAIRO_LINE_JOIN_ROUND
                            : path.lineJoin_ == LineJoin::bevel ? CAIRO_LINE_JOIN_BEVEL
                                                                : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, path.miterLimit_);
    cairo_set_dash(cr, path.dash_.data(), static_cast<int>(path.dash_.size()), path.dashPhase_);
}

double BezierPath::Native::strokeOutset(const BezierPath& path) {
    // This is how far the stroke may reach past the outline: half the width times the miter limit
    // for miter joins (width 2 with limit 10 gives 10), otherwise half the width times √2.
    const double half = path.lineWidth_ * 0.5;
    return path.lineJoin_ == LineJoin::miter ? half * std::max(1.0, path.miterLimit_) : half * std::sqrt(2.0);
}

namespace {

cairo_t* scratchContext() {
    // Thread-local, so each thread gets its own context. The 1×1 alpha-only surface is never
    // painted; it only backs cairo_in_fill.
    thread_local cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    thread_local cairo_t* cr = cairo_create(surface);
    return cr;
}

void setSource(cairo_t* cr, const Color& c) { cairo_set_source_rgba(cr, c.red(), c.green(), c.blue(), c.alpha()); }

// Parameters in (0, 1) where the cubic's derivative along one axis vanishes.
void cubicExtrema(double p0, double p1, double p2, double p3, std::vector<double>& ts) {
    // These are the coefficients of the derivative divided by 3, a t² + b t + c. Roots are pushed
    // unfiltered, and bounds keeps only those strictly inside (0, 1).
    const double a = -p0 + 3 * p1 - 3 * p2 + p3;
    const double b = 2 * (p0 - 2 * p1 + p2);
    const double c = p1 - p0;
    // A near-zero a makes the derivative linear, with one root -c/b. If b is near zero as well,
    // the derivative is constant and there is no turning point.
    if (std::abs(a) < 1e-12) {
        if (std::abs(b) > 1e-12) ts.push_back(-c / b);
        return;
    }
    const double disc = b * b - 4 * a * c;
    if (disc < 0) return;
    const double root = std::sqrt(disc);
    ts.push_back((-b + root) / (2 * a));
    ts.push_back((-b - root) / (2 * a));
}

double cubicAt(double p0, double p1, double p2, double p3, double t) {
    const double u = 1 - t;
    return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
}

}  // namespace

BezierPath BezierPath::rect(const Rect& r) {
    BezierPath path;
    path.appendRect(r);
    return path;
}

BezierPath BezierPath::roundedRect(const Rect& r, double rx, double ry) {
    BezierPath path;
    path.appendRoundedRect(r, rx, ry);
    return path;
}

BezierPath BezierPath::oval(const Rect& r) {
    BezierPath path;
    path.appendOval(r);
    return path;
}

void BezierPath::moveTo(Point p) {
    elements_.push_back({Element::Kind::moveTo, {p, {}, {}}});
    current_ = subpathStart_ = p;
}

void BezierPath::lineTo(Point p) {
    // A line or curve started on an empty path first gets a moveTo at the current point, so the
    // path opens with a moveTo.
    if (elements_.empty()) moveTo(current_);
    elements_.push_back({Element::Kind::lineTo, {p, {}, {}}});
    current_ = p;
}

void BezierPath::curveTo(Point end, Point control1, Point control2) {
    if (elements_.empty()) moveTo(current_);
    elements_.push_back({Element::Kind::curveTo, {end, control1, control2}});
    current_ = end;
}

void BezierPath::close() {
    // Closing an empty path, or closing twice in a row, adds nothing. After a close the pen
    // returns to the subpath start.
    if (elements_.empty() || elements_.back().kind == Element::Kind::close) return;
    elements_.push_back({Element::Kind::close, {}});
    current_ = subpathStart_;
}

void BezierPath::append(const BezierPath& other) {
    elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end());
    // The pen moves to where the other path ended. Its stroke settings and winding rule are not
    // taken.
    current_ = other.current_;
    subpathStart_ = other.subpathStart_;
}

void BezierPath::appendRect(const Rect& r) {
    // Standardizing turns a rect with a negative size into the same area with a positive size, so
    // the corners are always laid out from minX, minY.
    const Rect s = r.standardized();
    moveTo({s.minX(), s.minY()});
    lineTo({s.maxX(), s.minY()});
    lineTo({s.maxX(), s.maxY()});
    lineTo({s.minX(), s.maxY()});
    close();
}

// With radii of half the size, the straight segments have zero length and the four corner curves
// form the ellipse.
void BezierPath::appendOval(const Rect& r) { appendRoundedRect(r, r.width() / 2, r.height() / 2); }

void BezierPath::appendRoundedRect(const Rect& r, double rx, double ry) {
    const Rect s = r.standardized();
    // Example: a 100×40 rect with rx = ry = 30 clamps ry to 20. A zero radius on either axis falls
    // back to a plain rectangle.
    rx = std::clamp(rx, 0.0, s.width() / 2);
    ry = std::clamp(ry, 0.0, s.height() / 2);
    if (rx == 0 || ry == 0) {
        appendRect(s);
        return;
    }
    // Each corner is one cubic whose controls sit kx or ky from its end points along the edges,
    // approximating a quarter ellipse.
    const double kx = rx * kCircleControl, ky = ry * kCircleControl;
    const double x0 = s.minX(), x1 = s.maxX(), y0 = s.minY(), y1 = s.maxY();
    moveTo({x0 + rx, y0});
    lineTo({x1 - rx, y0});
    curveTo({x1, y0 + ry}, {x1 - rx + kx, y0}, {x1, y0 + ry - ky});
    lineTo({x1, y1 - ry});
    curveTo({x1 - rx, y1}, {x1, y1 - ry + ky}, {x1 - rx + kx, y1});
    lineTo({x0 + rx, y1});
    curveTo({x0, y1 - ry}, {x0 + rx - kx, y1}, {x0, y1 - ry + ky});
    lineTo({x0, y0 + ry});
    curveTo({x0 + rx, y0}, {x0, y0 + ry - ky}, {x0 + rx - kx, y0});
    close();
}

void BezierPath::setDash(std::vector<double> pattern, double phase) {
    dash_ = std::move(pattern);
    dashPhase_ = phase;
}

Rect BezierPath::bounds() const {
    // Starting from +∞ and -∞ lets the first point set every edge. A path with no points leaves x0
    // > x1 and gives Rect::zero.
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
    auto add = [&](Point p) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    };
    Point current, start;
    std::vector<double> ts;
    for (const auto& e : elements_) {
        switch (e.kind) {
            case Element::Kind::moveTo:
                current = start = e.points[0];
                add(current);
                break;
            case Element::Kind::lineTo:
                current = e.points[0];
                add(current);
                break;
            case Element::Kind::curveTo: {
                // The curve adds its turning points instead of its control points. Example: from
                // (0,0) with controls (0,10) and (10,10) to (10,0), y peaks at t = 0.5 at 7.5, so
                // the height is 7.5, not 10. The start point was already added by the previous
                // element.
                const Point p0 = current, p1 = e.points[1], p2 = e.points[2], p3 = e.points[0];
                ts.clear();
                cubicExtrema(p0.x, p1.x, p2.x, p3.x, ts);
                cubicExtrema(p0.y, p1.y, p2.y, p3.y, ts);
                for (double t : ts)
                    if (t > 0 && t < 1) add({cubicAt(p0.x, p1.x, p2.x, p3.x, t), cubicAt(p0.y, p1.y, p2.y, p3.y, t)});
                add(p3);
                current = p3;
                break;
            }
            // After a close, the next curve starts from the subpath start.
            case Element::Kind::close: current = start; break;
        }
    }
    if (x0 > x1) return Rect::zero();
    return {x0, y0, x1 - x0, y1 - y0};
}

BezierPath BezierPath::transformed(const AffineTransform& t) const {
    BezierPath copy = *this;
    for (auto& e : copy.elements_)
        for (auto& p : e.points) p = t.apply(p);
    // The pen is mapped too, so later lineTo and close calls continue from the transformed points.
    copy.current_ = t.apply(current_);
    copy.subpathStart_ = t.apply(subpathStart_);
    return copy;
}

bool BezierPath::contains(Point p) const {
    cairo_t* cr = scratchContext();
    Native::addTo(*this, cr);
    const bool inside = cairo_in_fill(cr, p.x, p.y);
    cairo_new_path(cr);
    return inside;
}

void BezierPath::fill() const {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc || elements_.empty()) return;
    const Color fill = gc->fillColor();
    GraphicsContext::Native::render(*gc, bounds(), [&](cairo_t* cr) {
        Native::addTo(*this, cr);
        setSource(cr, fill);
        cairo_fill(cr);
    });
}

void BezierPath::stroke() const {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc || elements_.empty()) return;
    const Color stroke = gc->strokeColor();
    const double outset = Native::strokeOutset(*this);
    // The render area is widened by strokeOutset because the stroke extends beyond the outline
    // that bounds measures.
    GraphicsContext::Native::render(*gc, bounds().insetBy(-outset, -outset), [&](cairo_t* cr) {
        Native::addTo(*this, cr);
        Native::applyStrokeSettings(*this, cr);
        setSource(cr, stroke);
        cairo_stroke(cr);
    });
}

void BezierPath::addClip() const {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc) return;
    // Clips directly on the context's Cairo state without a render call; the clip lasts until that
    // state is restored.
    cairo_t* cr = GraphicsContext::Native::cairo(*gc);
    Native::addTo(*this, cr);
    cairo_clip(cr);
}

}  // namespace zevro::platform::ui
