/*
 * Turns a macro's actions into calls on the engine bridge and returns one readable result line per
 * action. `run` takes at most the first `maximumActions` actions and hands each one to
 * `runAction`. `runAction` switches on the action type and reads the matching alternative of the
 * argument variant; CUT goes through `runCut`. Toggles read the present state from the engine
 * stats or the main state before setting an explicit value. Releasing CUT and setting the volume
 * pass through the bridge's remote policy (`remoteMayUncut`, `remoteVolumeTarget`).
 */
#include "ZevroMonitorApp/Actions/MacroRunner.h"

#include <algorithm>
#include <cctype>

#include "ZevroMonitorApp/Bridge/EngineBridge.h"
#include "ZevroMonitorApp/Loudness/LoudnessPlatform.h"
#include "ZevroMonitorApp/Model/IdentityText.h"

namespace zevro::MacroRunner {

namespace {

// Shown through the bridge's macro message whenever a CUT release is refused.
constexpr std::string_view cutStaysOn = "macro: CUT stays on";

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Reports the requested argument, not the resulting state, so a toggle reads "toggled" whichever
// way it went.
std::string switchLine(const std::string& name, ToggleArg arg) {
    switch (arg) {
        case ToggleArg::on: return name + ": on";
        case ToggleArg::off: return name + ": off";
        case ToggleArg::toggle: return name + ": toggled";
    }
    return name;
}

// The policy is read once, before the switch; turning CUT on is always allowed, and only releasing
// it is checked.
std::string runCut(ToggleArg arg, EngineBridge& bridge) {
    const bool mayUncut = bridge.remoteMayUncut();
    switch (arg) {
        case ToggleArg::on:
            bridge.setMuted(true);
            return "cut: on";
        case ToggleArg::off:
            if (!mayUncut) {
                bridge.setMacroMessage(std::string(cutStaysOn));
                return "cut: off ignored (CUT stays on)";
            }
            bridge.setMuted(false);
            return "cut: off";
        case ToggleArg::toggle:
            // A toggle is refused only when it would release CUT, that is, when CUT is muted now
            // and release is forbidden; a toggle while unmuted always mutes.
            if (bridge.engine().stats().muted && !mayUncut) {
                bridge.setMacroMessage(std::string(cutStaysOn));
                return "cut: toggle ignored (CUT stays on)";
            }
            bridge.toggleMuted();
            return "cut: toggled";
    }
    return "cut";
}

std::string runAction(const MacroAction& action, EngineBridge& bridge) {
    using Type = MacroAction::Type;
    const auto& arg = action.argument();
    switch (action.type()) {
        case Type::recallScene: {
            const auto& name = std::get<std::string>(arg);
            Scene scene;
            // A scene that fails to load gives a failure line and leaves the current state
            // untouched; `run` still goes on to the next action.
            try {
                scene = bridge.sceneStore().load(name);
            } catch (const std::exception&) {
                return "recallScene failed: " + name;
            }
            bridge.recallScene(scene);
            return "recalled scene " + name;
        }
        case Type::selectSource: {
            const auto& id = std::get<std::string>(arg);
            bridge.selectSource(id, true);
            return "selected source " + id;
        }
        case Type::selectMonitor: {
            const auto& id = std::get<std::string>(arg);
            bridge.selectMonitor(id, true);
            return "selected monitor " + id;
        }
        case Type::cut: return runCut(std::get<ToggleArg>(arg), bridge);
        case Type::dim: {
            const ToggleArg value = std::get<ToggleArg>(arg);
            // Toggle inverts the engine's present DIM state, and on or off set it directly, so
            // `setDimmed` always receives an explicit value.
            const bool on = value == ToggleArg::toggle ? !bridge.engine().stats().dimmed : value == ToggleArg::on;
            bridge.setDimmed(on);
            return switchLine("dim", value);
        }
        case Type::mono: {
            const ToggleArg value = std::get<ToggleArg>(arg);
            // On means fold mode 1. Toggle goes to 0 only from mode 1, so any other mode, such as
            // 2, toggles to 1.
            std::uint8_t mode = value == ToggleArg::on ? 1 : 0;
            if (value == ToggleArg::toggle) mode = bridge.mainState().foldMode == 1 ? 0 : 1;
            bridge.setFoldMode(mode);
            return switchLine("mono", value);
        }
        case Type::foldMode: {
            const std::uint8_t mode = std::get<std::uint8_t>(arg);
            bridge.setFoldMode(mode);
            return "foldMode: " + std::to_string(mode);
        }
        case Type::volumeDB: {
            const float requested = std::get<float>(arg);
            // The bridge may lower the request: asking for +6 and getting 0 reports "volume
            // clamped to 0 dB". The comparison is exact float equality.
            const float target = bridge.remoteVolumeTarget(requested);
            bridge.setVolumeDB(target);
            return std::string(target == requested ? "volume set to " : "volume clamped to ") +
                   IdentityText::number(target) + " dB";
        }
        case Type::talkbackLatch: return std::get<bool>(arg) ? "talkbackLatch: true" : "talkbackLatch: false";
        case Type::meteringTarget: {
            const auto& text = std::get<std::string>(arg);
            // Matching ignores case, so "Monitor" selects the monitor. Any other text changes
            // nothing but still gives a line that echoes the original text.
            const std::string lower = lowercased(text);
            if (lower == "monitor") LoudnessPlatform::setMeteringTarget(MeteringTarget::monitor);
            if (lower == "source") LoudnessPlatform::setMeteringTarget(MeteringTarget::source);
            return "meteringTarget: " + text;
        }
    }
    return {};
}

}  // namespace

std::vector<std::string> run(const Macro& macro, EngineBridge& bridge) {
    std::vector<std::string> lines;
    // Actions past the sixth are ignored; a macro of eight actions gives six lines.
    const std::size_t count = std::min(macro.actions.size(), maximumActions);
    for (std::size_t i = 0; i < count; ++i) lines.push_back(runAction(macro.actions[i], bridge));
    return lines;
}

}  // namespace zevro::MacroRunner
