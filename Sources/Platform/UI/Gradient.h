#pragma once

#include <utility>
#include <vector>

#include "Platform/UI/BezierPath.h"
#include "Platform/UI/Color.h"
#include "Platform/UI/Point.h"
#include "Platform/UI/Rect.h"

namespace zevro::platform::ui {

/// Colour stops at locations 0…1. Two stops at the same location make a hard
/// step: the colour jumps there without a blend.
class Gradient {
public:
    using Stop = std::pair<Color, double>;
    explicit Gradient(std::vector<Stop> stops);
    Gradient(const Color& start, const Color& end) : Gradient({{start, 0.0}, {end, 1.0}}) {}

    const std::vector<Stop>& stops() const { return stops_; }

    /// Fills `rect` with a linear gradient along `angleDegrees` (0 = towards
    /// +x, 90 = towards +y in user space), spanning the whole rect.
    void draw(const Rect& rect, double angleDegrees) const;
    /// Same, clipped to the path and spanning its bounds.
    void draw(const BezierPath& path, double angleDegrees) const;
    /// Radial from `center` (location 0) out to `radius` (location 1),
    /// clipped to the oval inscribed in `ovalClip`.
    void drawRadial(Point center, double radius, const Rect& ovalClip) const;
    /// Radial between two circles; the end colours extend beyond them.
    void drawRadial(Point startCenter, double startRadius, Point endCenter, double endRadius) const;

private:
    std::vector<Stop> stops_;
};

}  // namespace zevro::platform::ui
