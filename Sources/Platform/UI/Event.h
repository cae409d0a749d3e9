#pragma once

#include <cstdint>
#include <string>

#include "Platform/UI/ModifierFlags.h"
#include "Platform/UI/Point.h"

namespace zevro::platform::ui {

struct TrackingArea;

enum class EventType {
    leftMouseDown,
    leftMouseUp,
    leftMouseDragged,
    rightMouseDown,
    rightMouseUp,
    mouseMoved,
    mouseEntered,
    mouseExited,
    scrollWheel,
    keyDown,
    keyUp,
};

/// An input event. Locations are in window base coordinates (origin at the
/// bottom left of the content area, y up).
struct Event {
    EventType type = EventType::mouseMoved;
    Point locationInWindow;
    ModifierFlags modifierFlags;
    int clickCount = 0;
    double pressure = 0;
    std::uint16_t keyCode = 0;
    std::string characters;
    std::string charactersIgnoringModifiers;
    bool isARepeat = false;
    double scrollingDeltaX = 0;
    double scrollingDeltaY = 0;
    bool hasPreciseScrollingDeltas = false;
    double timestamp = 0;
    int windowNumber = 0;
    /// The area that produced an entered/exited/moved event.
    const TrackingArea* trackingArea = nullptr;

    static Event mouse(EventType type, Point location, int clickCount = 1, ModifierFlags flags = {});
    static Event key(EventType type, std::uint16_t keyCode, std::string characters, ModifierFlags flags = {},
                     bool isARepeat = false);

    /// Modifier keys held at the last event any window received.
    static ModifierFlags currentModifierFlags();
    static void noteModifierFlags(ModifierFlags flags);
};

}  // namespace zevro::platform::ui
