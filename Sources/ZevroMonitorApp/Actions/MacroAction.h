#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Foundation/EnumTable.h"

namespace zevro {

/// The argument of the switch actions; raw values match case-sensitively.
enum class ToggleArg { on, off, toggle };

/// One step of a macro. The case name is its JSON "type", the argument its
/// "arg"; each case has exactly one argument type, so a mismatched pair
/// cannot be built.
class MacroAction {
public:
    enum class Type { recallScene, selectSource, selectMonitor, cut, dim, mono, foldMode, volumeDB, talkbackLatch, meteringTarget };
    using Argument = std::variant<std::string, ToggleArg, std::uint8_t, float, bool>;

    static MacroAction recallScene(std::string sceneName) { return {Type::recallScene, std::move(sceneName)}; }
    static MacroAction selectSource(std::string sourceID) { return {Type::selectSource, std::move(sourceID)}; }
    static MacroAction selectMonitor(std::string monitorID) { return {Type::selectMonitor, std::move(monitorID)}; }
    static MacroAction cut(ToggleArg arg) { return {Type::cut, arg}; }
    static MacroAction dim(ToggleArg arg) { return {Type::dim, arg}; }
    static MacroAction mono(ToggleArg arg) { return {Type::mono, arg}; }
    static MacroAction foldMode(std::uint8_t mode) { return {Type::foldMode, mode}; }
    static MacroAction volumeDB(float db) { return {Type::volumeDB, db}; }
    static MacroAction talkbackLatch(bool on) { return {Type::talkbackLatch, on}; }
    /// "source" or "monitor"; other text is kept unchanged.
    static MacroAction meteringTarget(std::string target) { return {Type::meteringTarget, std::move(target)}; }

    Type type() const { return type_; }
    const Argument& argument() const { return argument_; }

    bool operator==(const MacroAction&) const = default;

private:
    MacroAction(Type type, Argument argument) : type_(type), argument_(std::move(argument)) {}

    Type type_;
    Argument argument_;
};

/// {"type", "arg"} in that order (ordered_json). Decoding throws
/// platform::JsonShapeError for an unknown type ("Unknown macro action type: …")
/// or a missing or mistyped argument.
void to_json(nlohmann::ordered_json& j, const MacroAction& action);
MacroAction decodeMacroAction(const nlohmann::json& j);

}  // namespace zevro

template <>
struct zevro::platform::EnumTable<zevro::ToggleArg> {
    static constexpr std::array<EnumCase<ToggleArg>, 3> cases{{
        {ToggleArg::on, "on"},
        {ToggleArg::off, "off"},
        {ToggleArg::toggle, "toggle"},
    }};
};

template <>
struct zevro::platform::EnumTable<zevro::MacroAction::Type> {
    using T = zevro::MacroAction::Type;
    static constexpr std::array<EnumCase<T>, 10> cases{{
        {T::recallScene, "recallScene"},
        {T::selectSource, "selectSource"},
        {T::selectMonitor, "selectMonitor"},
        {T::cut, "cut"},
        {T::dim, "dim"},
        {T::mono, "mono"},
        {T::foldMode, "foldMode"},
        {T::volumeDB, "volumeDB"},
        {T::talkbackLatch, "talkbackLatch"},
        {T::meteringTarget, "meteringTarget"},
    }};
};
