/*
 * Builds, defaults and converts one action's hot key record to and from JSON. make stores the
 * action by its raw case name and action maps that name back. defaultBinding supplies the factory
 * chord, and to_json and from_json move a record to and from its JSON object.
 */
#include "ZevroMonitorApp/Actions/HotKeyBinding.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"
#include "Platform/UI/KeyCode.h"

namespace zevro {

HotKeyBinding HotKeyBinding::make(HotKeyAction action, std::optional<HotKeyChord> chord, bool clearedFlag) {
    // A binding without a chord is always marked cleared, so every record made here has a value in
    // cleared.
    const bool cleared = clearedFlag || !chord;
    return HotKeyBinding{std::string(platform::toString(action)), std::move(chord), cleared};
}

std::optional<HotKeyAction> HotKeyBinding::action() const { return platform::fromString<HotKeyAction>(actionRaw); }

std::optional<HotKeyChord> defaultBinding(HotKeyAction action) {
    // The offset from macro1 picks the digit: macro1 gives 0 and the '1' key, macro9 gives 8 and
    // the '9' key.
    const int position = static_cast<int>(action) - static_cast<int>(HotKeyAction::macro1);
    if (position < 0 || position >= 9) return std::nullopt;
    const auto keyCode = platform::ui::keyCodeForCharacter(static_cast<char>('1' + position));
    // There is no default when the keyboard map has no key for that digit.
    if (!keyCode) return std::nullopt;
    return HotKeyChord{HotKeyModifiers{HotKeyModifiers::kCommand}, *keyCode};
}

void to_json(nlohmann::json& j, const HotKeyBinding& binding) {
    j = nlohmann::json{{"actionRaw", binding.actionRaw}};
    if (binding.chord) j["chord"] = {{"keyCode", binding.chord->keyCode}, {"modifiers", binding.chord->modifiers.rawValue}};
    // Written only when set; records from make always set it.
    if (binding.cleared) j["cleared"] = *binding.cleared;
}

void from_json(const nlohmann::json& j, HotKeyBinding& binding) {
    using namespace platform::json_access;
    // Decoded into a local first, so a throw leaves binding untouched.
    HotKeyBinding decoded;
    decoded.actionRaw = requireString(j, "actionRaw");
    if (const nlohmann::json* chord = optionalObject(j, "chord")) {
        // The value is range-checked before it is narrowed to std::uint16_t.
        const auto keyCode = asInteger(require(*chord, "keyCode"), "keyCode", 0, std::numeric_limits<std::uint16_t>::max());
        decoded.chord = HotKeyChord{HotKeyModifiers{asUInt8(require(*chord, "modifiers"), "modifiers")},
                                    static_cast<std::uint16_t>(keyCode)};
    }
    decoded.cleared = optionalBool(j, "cleared");
    binding = std::move(decoded);
}

}  // namespace zevro
