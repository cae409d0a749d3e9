/*
 * Converts a MacroAction to its "type"/"arg" JSON object and back. Encoding writes the type's raw
 * case name and visits the argument variant with ArgumentJSON. Decoding resolves the type first,
 * then reads "arg" in the shape that type needs and rebuilds the action through its factory, so
 * type and argument always match.
 */
#include "ZevroMonitorApp/Actions/MacroAction.h"

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"

namespace zevro {

namespace {

// The JSON "arg" of each argument type.
struct ArgumentJSON {
    // One overload per variant alternative; std::visit does not compile if any alternative lacks
    // one.
    nlohmann::ordered_json operator()(const std::string& text) const { return text; }
    nlohmann::ordered_json operator()(ToggleArg toggle) const { return std::string(platform::toString(toggle)); }
    // Written as a JSON number, not a character.
    nlohmann::ordered_json operator()(std::uint8_t number) const { return number; }
    nlohmann::ordered_json operator()(float number) const {
        // Goes through floatForWriting, then is stored as a double.
        return platform::json_access::floatForWriting(number, "arg").get<double>();
    }
    nlohmann::ordered_json operator()(bool flag) const { return flag; }
};

}  // namespace

void to_json(nlohmann::ordered_json& j, const MacroAction& action) {
    j = nlohmann::ordered_json::object();
    j["type"] = std::string(platform::toString(action.type()));
    j["arg"] = std::visit(ArgumentJSON{}, action.argument());
}

MacroAction decodeMacroAction(const nlohmann::json& j) {
    using namespace platform::json_access;
    using Type = MacroAction::Type;
    // The type is read and checked before "arg", so an unknown type fails with its own message
    // even when "arg" is missing.
    const std::string typeText = requireString(j, "type");
    const std::optional<Type> type = platform::fromString<Type>(typeText);
    if (!type) throw platform::JsonShapeError("Unknown macro action type: " + typeText);
    // Every type requires "arg", so an action without one fails here.
    const nlohmann::json& arg = require(j, "arg");
    // Deferred so that only the cut, dim and mono cases parse "arg" as a ToggleArg.
    const auto toggle = [&] { return asEnumeration<ToggleArg>(arg, "arg", platform::fromString<ToggleArg>); };
    switch (*type) {
        case Type::recallScene: return MacroAction::recallScene(asString(arg, "arg"));
        case Type::selectSource: return MacroAction::selectSource(asString(arg, "arg"));
        case Type::selectMonitor: return MacroAction::selectMonitor(asString(arg, "arg"));
        case Type::cut: return MacroAction::cut(toggle());
        case Type::dim: return MacroAction::dim(toggle());
        case Type::mono: return MacroAction::mono(toggle());
        case Type::foldMode: return MacroAction::foldMode(asUInt8(arg, "arg"));
        case Type::volumeDB: return MacroAction::volumeDB(asFloat(arg, "arg"));
        case Type::talkbackLatch: return MacroAction::talkbackLatch(asBool(arg, "arg"));
        case Type::meteringTarget: return MacroAction::meteringTarget(asString(arg, "arg"));
    }
    // Reached only if no case matched; it gives every path a return or a throw.
    throw platform::JsonShapeError("Unknown macro action type: " + typeText);
}

}  // namespace zevro
