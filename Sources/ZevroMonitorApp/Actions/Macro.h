#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ZevroMonitorApp/Actions/MacroAction.h"
#include "ZevroMonitorApp/Actions/MacroColor.h"

namespace zevro {

/// A named, coloured list of actions run as one step.
struct Macro {
    std::string name;  // empty: the slot has no name
    MacroColor color = MacroColor::gray;
    std::vector<MacroAction> actions;  // in execution order

    /// No name and no actions; the colour does not count.
    bool isEmpty() const { return name.empty() && actions.empty(); }

    bool operator==(const Macro&) const = default;
};

/// {"name", "color", "actions"} in that order (ordered_json).
void to_json(nlohmann::ordered_json& j, const Macro& macro);
/// Missing or null "name" and "color" read "" and gray; a mistyped name or an
/// unknown colour throws platform::JsonShapeError. Actions that cannot be
/// decoded are dropped, the others keep their order; a missing or non-array
/// "actions" gives none.
Macro decodeMacro(const nlohmann::json& j);

}  // namespace zevro
