/*
 * Writes a Macro to ordered JSON and reads one back. Actions that cannot be decoded are dropped
 * instead of failing the whole macro.
 */
#include "ZevroMonitorApp/Actions/Macro.h"

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"

namespace zevro {

void to_json(nlohmann::ordered_json& j, const Macro& macro) {
    j = nlohmann::ordered_json::object();
    j["name"] = macro.name;
    j["color"] = std::string(platform::toString(macro.color));
    j["actions"] = macro.actions;
}

Macro decodeMacro(const nlohmann::json& j) {
    using namespace platform::json_access;
    Macro macro;
    asObject(j, "macro");
    macro.name = optionalString(j, "name").value_or(std::string());
    if (const auto* color = optional(j, "color")) {
        macro.color = asEnumeration<MacroColor>(*color, "color", platform::fromString<MacroColor>);
    }
    const auto found = j.find("actions");
    if (found == j.end() || !found->is_array()) return macro;
    for (const nlohmann::json& element : *found) {
        try {
            // decodeMacroAction throws on an unknown type or a bad argument. Catching here limits
            // that failure to the one element.
            macro.actions.push_back(decodeMacroAction(element));
        } catch (const std::exception&) {
            // An action this version cannot run is dropped; the rest still runs.
        }
    }
    return macro;
}

}  // namespace zevro
