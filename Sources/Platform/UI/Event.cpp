/*
 * Builds mouse and key events, and remembers the last modifier flags noted so that
 * currentModifierFlags can return them.
 */
#include "Platform/UI/Event.h"

#include <utility>

namespace zevro::platform::ui {

namespace {
ModifierFlags lastModifierFlags;
}

Event Event::mouse(EventType type, Point location, int clickCount, ModifierFlags flags) {
    Event e;
    e.type = type;
    e.locationInWindow = location;
    e.clickCount = clickCount;
    // Only a left press or a left drag has pressure 1; every other mouse event gets 0.
    e.pressure = type == EventType::leftMouseDown || type == EventType::leftMouseDragged ? 1 : 0;
    e.modifierFlags = flags;
    return e;
}

Event Event::key(EventType type, std::uint16_t keyCode, std::string characters, ModifierFlags flags, bool isARepeat) {
    Event e;
    e.type = type;
    e.keyCode = keyCode;
    // Both character fields get the same text; characters is moved second, so the copy is made
    // first.
    e.charactersIgnoringModifiers = characters;
    e.characters = std::move(characters);
    e.modifierFlags = flags;
    e.isARepeat = isARepeat;
    return e;
}

ModifierFlags Event::currentModifierFlags() { return lastModifierFlags; }
void Event::noteModifierFlags(ModifierFlags flags) { lastModifierFlags = flags; }

}  // namespace zevro::platform::ui
