/*
 * A point of two doubles, the origin by default, compared by value.
 */
#pragma once

namespace zevro::platform::ui {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

}  // namespace zevro::platform::ui
