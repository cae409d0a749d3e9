#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "Platform/Foundation/EnumTable.h"

namespace zevro {

// Every operator action, in declaration order. The order is a contract: the
// hot key file is written in it and a chord shared by several actions
// resolves to the first.
#define ZEVRO_HOT_KEY_ACTIONS(X) \
    X(increaseVolume) X(decreaseVolume) X(increaseDimVolume) X(decreaseDimVolume) X(cut) X(dim) X(mono) X(mid) \
    X(sides) X(flipLeftRight) X(leftPhase) X(rightPhase) X(talkbackMomentary) X(talkbackLatch) X(ref1) X(ref2) \
    X(ref3) X(clearMutes) X(clearAllSoloAndMute) X(cueAToggleMono) X(cueAToggleMid) X(cueAToggleSides) \
    X(cueAToggleFlip) X(cueAToggleLeftPhase) X(cueAToggleRightPhase) X(cueBToggleMono) X(cueBToggleMid) \
    X(cueBToggleSides) X(cueBToggleFlip) X(cueBToggleLeftPhase) X(cueBToggleRightPhase) X(cueCToggleMono) \
    X(cueCToggleMid) X(cueCToggleSides) X(cueCToggleFlip) X(cueCToggleLeftPhase) X(cueCToggleRightPhase) \
    X(cueDToggleMono) X(cueDToggleMid) X(cueDToggleSides) X(cueDToggleFlip) X(cueDToggleLeftPhase) \
    X(cueDToggleRightPhase) X(muteL) X(muteR) X(muteC) X(muteLFE) X(muteLs) X(muteRs) X(muteLrs) X(muteRrs) \
    X(muteLw) X(muteRw) X(muteLtf) X(muteRtf) X(muteLtm) X(muteRtm) X(muteLtr) X(muteRtr) X(soloL) X(soloR) \
    X(soloC) X(soloLFE) X(soloLs) X(soloRs) X(soloLrs) X(soloRrs) X(soloLw) X(soloRw) X(soloLtf) X(soloRtf) \
    X(soloLtm) X(soloRtm) X(soloLtr) X(soloRtr) X(muteSubA) X(muteSubB) X(muteSubC) X(muteSubD) X(soloSubA) \
    X(soloSubB) X(soloSubC) X(soloSubD) X(selectInputA) X(selectInputB) X(selectInputC) X(selectInputD) \
    X(selectInputE) X(selectInputF) X(selectInputG) X(selectInputH) X(selectInputI) X(selectInputJ) \
    X(selectInputK) X(selectInputL) X(selectInputM) X(selectInputN) X(selectOutputA) X(selectOutputB) \
    X(selectOutputC) X(selectOutputD) X(selectOutputE) X(selectOutputF) X(selectOutputG) X(selectOutputH) \
    X(selectOutputI) X(selectOutputJ) X(selectOutputK) X(selectOutputL) X(selectOutputM) X(selectOutputN) \
    X(toggleOutputActive1) X(toggleOutputActive2) X(toggleOutputActive3) X(toggleOutputActive4) \
    X(toggleOutputActive5) X(toggleOutputActive6) X(toggleOutputActive7) X(toggleOutputActive8) X(nextInput) \
    X(previousInput) X(nextOutput) X(previousOutput) X(recallScene1) X(recallScene2) X(recallScene3) \
    X(recallScene4) X(recallScene5) X(recallScene6) X(recallScene7) X(recallScene8) X(recallScene9) X(macro1) \
    X(macro2) X(macro3) X(macro4) X(macro5) X(macro6) X(macro7) X(macro8) X(macro9) X(macro10) X(macro11) \
    X(macro12) X(macro13) X(macro14) X(macro15) X(macro16) X(toggleMeterSourceMonitor) X(resetLUFS) \
    X(lufsStartStop)

/// The one vocabulary of operator actions shared by keys, MIDI and learn
/// targets; stored by its raw value, the case name.
enum class HotKeyAction {
#define ZEVRO_HOT_KEY_ACTION_CASE(name) name,
    ZEVRO_HOT_KEY_ACTIONS(ZEVRO_HOT_KEY_ACTION_CASE)
#undef ZEVRO_HOT_KEY_ACTION_CASE
};

inline constexpr std::size_t kHotKeyActionCount = 151;

/// The speaker labels of the mute and solo families, in their order.
inline constexpr std::array<std::string_view, 16> kHotKeySpeakerLabels{
    "L", "R", "C", "LFE", "Ls", "Rs", "Lrs", "Rrs", "Lw", "Rw", "Ltf", "Rtf", "Ltm", "Rtm", "Ltr", "Rtr"};

/// The six cue toggles of each cue mix, as their titles name them.
inline constexpr std::array<std::string_view, 6> kHotKeyCueToggleNames{{
    "Mono", "Mid", "Sides", "Flip", "Left Phase", "Right Phase"}};

/// The operator-facing name. Part of the contract: the dispatcher reads
/// speaker labels and letters from it and cue toggles are found by it.
std::string title(HotKeyAction action);
/// "MAIN", "CUE A" to "CUE D", "SPEAKERS", "SELECTION" or "METERING".
std::string group(HotKeyAction action);
/// False for the archived talkback and cue actions: they decode and keep
/// their place, but nothing offers or performs them.
bool isAvailableInRelease(HotKeyAction action);

}  // namespace zevro

template <>
struct zevro::platform::EnumTable<zevro::HotKeyAction> {
#define ZEVRO_HOT_KEY_ACTION_ENTRY(name) EnumCase<zevro::HotKeyAction>{zevro::HotKeyAction::name, #name},
    static constexpr std::array<EnumCase<zevro::HotKeyAction>, zevro::kHotKeyActionCount> cases{
        ZEVRO_HOT_KEY_ACTIONS(ZEVRO_HOT_KEY_ACTION_ENTRY)};
#undef ZEVRO_HOT_KEY_ACTION_ENTRY
};
