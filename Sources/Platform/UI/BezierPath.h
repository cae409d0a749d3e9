#pragma once

#include <vector>

#include "Platform/UI/AffineTransform.h"
#include "Platform/UI/Point.h"
#include "Platform/UI/Rect.h"

namespace zevro::platform::ui {

enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };
enum class WindingRule { nonZero, evenOdd };

/// A path in user space with its stroke settings. Fill, stroke and clip act
/// on the current graphics context.
class BezierPath {
public:
    struct Element {
        enum class Kind { moveTo, lineTo, curveTo, close } kind;
        Point points[3];
        bool operator==(const Element&) const = default;
    };

    BezierPath() = default;
    static BezierPath rect(const Rect& r);
    /// Radii are clamped to half the width and height.
    static BezierPath roundedRect(const Rect& r, double rx, double ry);
    static BezierPath oval(const Rect& r);

    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point end, Point control1, Point control2);
    void close();
    void append(const BezierPath& other);
    void appendRect(const Rect& r);
    void appendOval(const Rect& r);
    void appendRoundedRect(const Rect& r, double rx, double ry);

    void setLineWidth(double width) { lineWidth_ = width; }
    double lineWidth() const { return lineWidth_; }
    void setLineCap(LineCap cap) { lineCap_ = cap; }
    void setLineJoin(LineJoin join) { lineJoin_ = join; }
    void setMiterLimit(double limit) { miterLimit_ = limit; }
    void setDash(std::vector<double> pattern, double phase);
    void setWindingRule(WindingRule rule) { windingRule_ = rule; }
    WindingRule windingRule() const { return windingRule_; }

    const std::vector<Element>& elements() const { return elements_; }
    bool isEmpty() const { return elements_.empty(); }
    /// Tight bounds of the outline (curve extrema, not control points).
    Rect bounds() const;
    BezierPath transformed(const AffineTransform& transform) const;
    /// Inside by the winding rule.
    bool contains(Point p) const;

    void fill() const;
    void stroke() const;
    /// Intersects the current clip with the path.
    void addClip() const;

    /// Hands the path to Cairo; defined in the layer's internal headers, for
    /// its drawing classes only.
    struct Native;

    bool operator==(const BezierPath&) const = default;

private:
    std::vector<Element> elements_;
    Point current_;
    Point subpathStart_;
    double lineWidth_ = 1;
    LineCap lineCap_ = LineCap::butt;
    LineJoin lineJoin_ = LineJoin::miter;
    double miterLimit_ = 10;
    std::vector<double> dash_;
    double dashPhase_ = 0;
    WindingRule windingRule_ = WindingRule::nonZero;
};

}  // namespace zevro::platform::ui
