#pragma once

#include <optional>
#include <string_view>

#include "ZevroMonitorApp/Actions/HotKeyAction.h"
#include "ZevroMonitorApp/Model/MonitorRole.h"

namespace zevro {

/// Performs the operator actions. For now: the mappings from model objects
/// (speaker labels, Subs, tile positions, cue roles) to actions, which the
/// windows use as MIDI-learn targets. Free of side effects.
class HotKeyController {
public:
    enum class CueToggleKind { mono, mid, sides, flip, phaseLeft, phaseRight };

    /// muteL … muteRtr for an exact, case-sensitive speaker label.
    static std::optional<HotKeyAction> muteAction(std::string_view label);
    static std::optional<HotKeyAction> soloAction(std::string_view label);
    /// muteSubA … muteSubD for 0 to 3.
    static std::optional<HotKeyAction> subMuteAction(int index);
    static std::optional<HotKeyAction> subSoloAction(int index);
    /// selectInputA … selectInputJ for 0 to 9: tiles reach only the first ten.
    static std::optional<HotKeyAction> selectInputAction(int index);
    static std::optional<HotKeyAction> selectOutputAction(int index);
    /// The cue toggle whose title is "Cue <letter> Toggle <kind>"; none for main.
    static std::optional<HotKeyAction> cueToggleAction(MonitorRole role, CueToggleKind kind);
};

}  // namespace zevro
