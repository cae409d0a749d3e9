#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Platform/UI/Rect.h"

namespace zevro {

/// Notes where machined and card-like elements were really drawn while a
/// window renders once into a bitmap: kind, owning view, rectangle in device
/// pixels, corner radius in points. Off, it costs one flag test per element.
/// Main thread only.
class LayoutRecorder {
public:
    struct Entry {
        std::string kind;
        std::string owner;
        double x = 0, y = 0, w = 0, h = 0;
        double radius = 0;
        bool operator==(const Entry&) const = default;
    };

    /// Everything recorded so far; only appended to (a caller wanting a fresh
    /// recording empties it first).
    static std::vector<Entry> entries;
    static bool active;
    /// Pixel height of the bitmap being recorded: drawing into any other
    /// context (a layer view's own buffer) is not recorded.
    static double deviceHeight;

    /// `rect` is in the current drawing coordinates.
    static void record(std::string_view kind, std::string_view owner, const platform::ui::Rect& rect, double radius);
};

}  // namespace zevro
