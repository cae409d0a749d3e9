/*
 * A width and height pair, both zero by default, compared memberwise.
 */
#pragma once

namespace zevro::platform::ui {

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

}  // namespace zevro::platform::ui
