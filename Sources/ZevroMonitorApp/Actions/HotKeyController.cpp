/*
 * Maps model objects to HotKeyAction cases. Index mappings add a bounds-checked offset to a
 * family's first case. A speaker label becomes that offset through its position in
 * kHotKeySpeakerLabels. Cue toggles are found by building the expected title and searching all
 * actions for it, so they depend on the wording title produces.
 */
#include "ZevroMonitorApp/Actions/HotKeyController.h"

#include <algorithm>
#include <string>

namespace zevro {
namespace {

std::optional<HotKeyAction> offsetFrom(HotKeyAction first, int offset, int count) {
    // An out-of-range offset gives none, rather than a case from the neighbouring family.
    if (offset < 0 || offset >= count) return std::nullopt;
    return static_cast<HotKeyAction>(static_cast<int>(first) + offset);
}

std::optional<HotKeyAction> speakerAction(HotKeyAction first, std::string_view label) {
    const auto& labels = kHotKeySpeakerLabels;
    // The comparison is exact, so "l" or "LFE " matches nothing.
    const auto it = std::find(labels.begin(), labels.end(), label);
    if (it == labels.end()) return std::nullopt;
    return offsetFrom(first, static_cast<int>(it - labels.begin()), static_cast<int>(labels.size()));
}

// Input and output selection reach A to J, though the enum declares A to N.
constexpr int kTileActions = 10;

}  // namespace

std::optional<HotKeyAction> HotKeyController::muteAction(std::string_view label) {
    return speakerAction(HotKeyAction::muteL, label);
}

std::optional<HotKeyAction> HotKeyController::soloAction(std::string_view label) {
    return speakerAction(HotKeyAction::soloL, label);
}

std::optional<HotKeyAction> HotKeyController::subMuteAction(int index) { return offsetFrom(HotKeyAction::muteSubA, index, 4); }

std::optional<HotKeyAction> HotKeyController::subSoloAction(int index) { return offsetFrom(HotKeyAction::soloSubA, index, 4); }

std::optional<HotKeyAction> HotKeyController::selectInputAction(int index) {
    return offsetFrom(HotKeyAction::selectInputA, index, kTileActions);
}

std::optional<HotKeyAction> HotKeyController::selectOutputAction(int index) {
    return offsetFrom(HotKeyAction::selectOutputA, index, kTileActions);
}

std::optional<HotKeyAction> HotKeyController::cueToggleAction(MonitorRole role, CueToggleKind kind) {
    const std::optional<int> cue = cueIndex(role);
    if (!cue) return std::nullopt;
    // CueToggleKind and kHotKeyCueToggleNames share their order, so the kind's value indexes the
    // name: cue 2 with flip builds "Cue C Toggle Flip".
    const std::string wanted = "Cue " + std::string(1, static_cast<char>('A' + *cue)) + " Toggle " +
                               std::string(kHotKeyCueToggleNames[static_cast<std::size_t>(kind)]);
    // A linear search that computes each title. A cue index with no matching title, such as 4
    // giving "E", ends in none.
    for (HotKeyAction action : platform::allCases<HotKeyAction>()) {
        if (title(action) == wanted) return action;
    }
    return std::nullopt;
}

}  // namespace zevro
