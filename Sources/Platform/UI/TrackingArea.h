#pragma once

#include "Platform/UI/Rect.h"

namespace zevro::platform::ui {

class Responder;

/// A region of a view that reports the mouse entering, leaving and moving.
/// `rect` is in the view's coordinates; with `inVisibleRect` the view's
/// visible rectangle is used instead. One of the activity options must be
/// set for the area to report anything.
struct TrackingArea {
    struct Options {
        bool enteredAndExited = false;
        bool moved = false;
        bool activeInActiveApp = false;
        bool activeInKeyWindow = false;
        bool activeAlways = false;
        bool inVisibleRect = false;
        bool operator==(const Options&) const = default;
    };
    Rect rect;
    Options options;
    Responder* owner = nullptr;
    bool operator==(const TrackingArea&) const = default;
};

}  // namespace zevro::platform::ui
