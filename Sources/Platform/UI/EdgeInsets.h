/*
 * Distances inward from each edge of a rectangle, compared member by member.
 */
#pragma once

namespace zevro::platform::ui {

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

}  // namespace zevro::platform::ui
