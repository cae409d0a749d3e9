/*
 * Turns a HotKeyAction into its operator-facing title, its display group and whether the release
 * offers it. title and group treat the enum as consecutive families, each starting at a named
 * first case. inFamily tells whether a value lies inside one family and gives its offset, from
 * which a table entry, a letter or a number is built. Because positions are cast from the enum,
 * every family depends on the declaration order in ZEVRO_HOT_KEY_ACTIONS. isAvailableInRelease
 * works on the raw case name instead.
 */
#include "ZevroMonitorApp/Actions/HotKeyAction.h"

namespace zevro {
namespace {

using A = HotKeyAction;

constexpr std::array<std::string_view, 19> kMainTitles{{
    "Increase Volume", "Decrease Volume", "Increase Dim Volume", "Decrease Dim Volume", "Cut", "Dim", "Mono", "Mid",
    "Sides", "Flip Left Right", "Left Phase", "Right Phase", "Talkback (momentary)", "Talkback (latch)", "Ref 1",
    "Ref 2", "Ref 3", "Clear Mutes", "Clear All Solo and Mute"}};
constexpr std::array<std::string_view, 4> kStepTitles{{"Next Input", "Previous Input", "Next Output", "Previous Output"}};
constexpr std::array<std::string_view, 3> kMeteringTitles{{"Toggle Meter Source/Rovoruv", "Reset LUFS", "LUFS Start/Stop"}};

// Position of `action` within the family that starts at `first`, when it
// lies within the `count` cases from there.
bool inFamily(A action, A first, std::size_t count, std::size_t& offset) {
    // Both are positions in declaration order, so a family is the half-open range [start, start +
    // count).
    const auto position = static_cast<std::size_t>(action), start = static_cast<std::size_t>(first);
    if (position < start || position >= start + count) return false;
    // offset is written only on success, so one variable can be reused across the chained checks.
    offset = position - start;
    return true;
}

// Offset 0 gives "A" and offset 13 gives "N".
std::string letter(std::size_t offset) { return std::string(1, static_cast<char>('A' + offset)); }

}  // namespace

std::string title(HotKeyAction action) {
    std::size_t i = 0;
    if (inFamily(action, A::increaseVolume, kMainTitles.size(), i)) return std::string(kMainTitles[i]);
    if (inFamily(action, A::cueAToggleMono, 24, i)) {
        // Each cue has six toggles. cueBToggleSides sits at offset 8, so 8 / 6 = 1 gives "B" and 8
        // % 6 = 2 gives "Sides", making "Cue B Toggle Sides".
        return "Cue " + letter(i / 6) + " Toggle " + std::string(kHotKeyCueToggleNames[i % 6]);
    }
    if (inFamily(action, A::muteL, kHotKeySpeakerLabels.size(), i)) return "Mute " + std::string(kHotKeySpeakerLabels[i]);
    if (inFamily(action, A::soloL, kHotKeySpeakerLabels.size(), i)) return "Solo " + std::string(kHotKeySpeakerLabels[i]);
    if (inFamily(action, A::muteSubA, 4, i)) return "Mute Sub " + letter(i);
    if (inFamily(action, A::soloSubA, 4, i)) return "Solo Sub " + letter(i);
    if (inFamily(action, A::selectInputA, 14, i)) return "Select Input " + letter(i);
    if (inFamily(action, A::selectOutputA, 14, i)) return "Select Output " + letter(i);
    // Outputs are numbered from 1, so offset 0 gives "Toggle Output 1 Active".
    if (inFamily(action, A::toggleOutputActive1, 8, i)) return "Toggle Output " + std::to_string(i + 1) + " Active";
    if (inFamily(action, A::nextInput, kStepTitles.size(), i)) return std::string(kStepTitles[i]);
    if (inFamily(action, A::recallScene1, 9, i)) return "Recall Scene " + std::to_string(i + 1);
    if (inFamily(action, A::macro1, 16, i)) return "Macro " + std::to_string(i + 1);
    if (inFamily(action, A::toggleMeterSourceMonitor, kMeteringTitles.size(), i)) return std::string(kMeteringTitles[i]);
    // Only a value outside every family gets the empty title.
    return {};
}

std::string group(HotKeyAction action) {
    std::size_t i = 0;
    if (inFamily(action, A::increaseVolume, kMainTitles.size(), i)) return "MAIN";
    if (inFamily(action, A::cueAToggleMono, 24, i)) return "CUE " + letter(i / 6);
    // The count comes from enum positions, so the range covers mute, solo, sub mute and sub solo
    // up to selectInputA.
    if (inFamily(action, A::muteL, static_cast<std::size_t>(A::selectInputA) - static_cast<std::size_t>(A::muteL), i)) {
        return "SPEAKERS";
    }
    // Covers selection, output toggles, stepping, scenes and macros, up to the first metering
    // case.
    if (inFamily(action, A::selectInputA,
                 static_cast<std::size_t>(A::toggleMeterSourceMonitor) - static_cast<std::size_t>(A::selectInputA), i)) {
        return "SELECTION";
    }
    // The fallback, reached by the metering cases and by any value no earlier range covers.
    return "METERING";
}

bool isAvailableInRelease(HotKeyAction action) {
    const std::string_view raw = platform::toString(action);
    // A prefix test on the raw name: "cut" does not begin with "cue", so it stays available.
    return !raw.starts_with("cue") && !raw.starts_with("talkback");
}

}  // namespace zevro
