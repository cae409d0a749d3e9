#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "ZevroMonitorApp/Actions/HotKeyAction.h"
#include "ZevroMonitorApp/Actions/HotKeyChord.h"

namespace zevro {

/// One action's element of "hotkeys.json".
struct HotKeyBinding {
    std::string actionRaw;
    std::optional<HotKeyChord> chord;
    /// Written true without a chord, false with one; never consulted when reading.
    std::optional<bool> cleared;

    /// `cleared` is true when `clearedFlag` is or there is no chord.
    static HotKeyBinding make(HotKeyAction action, std::optional<HotKeyChord> chord, bool clearedFlag = false);
    /// None for a raw value that names no action.
    std::optional<HotKeyAction> action() const;

    bool operator==(const HotKeyBinding&) const = default;
};

/// The factory chord: ⌘1 to ⌘9 for macro1 to macro9, none for every other action.
std::optional<HotKeyChord> defaultBinding(HotKeyAction action);

/// Keys "actionRaw", "chord" ({"keyCode", "modifiers"}) and "cleared".
/// Decoding throws platform::JsonShapeError for a missing "actionRaw", a chord
/// without both members, a mistyped value or a number out of range.
void to_json(nlohmann::json& j, const HotKeyBinding& binding);
void from_json(const nlohmann::json& j, HotKeyBinding& binding);

}  // namespace zevro
