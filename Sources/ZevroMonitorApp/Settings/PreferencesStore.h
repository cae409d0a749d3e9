#pragma once

#include <optional>
#include <set>
#include <string>

#include "ZevroMonitorApp/Look/UIScaleChoice.h"
#include "ZevroMonitorApp/Settings/MeterTargetMode.h"

namespace zevro {

/// Typed access to the operator's "pref." keys. Every access goes to the
/// store AppDefaults resolves at that moment; nothing is cached. An absent
/// Bool reads false.
namespace PreferencesStore {

bool alwaysOnTop();
void setAlwaysOnTop(bool value);
void setWarnBeforeQuit(bool value);
bool dimWhenTalkback();
void setDimWhenTalkback(bool value);
bool autoSpeakerCheck();
void setAutoSpeakerCheck(bool value);
/// An absent or unknown string (also one differing only in case) reads followSelection.
MeterTargetMode meterTargetMode();
void setMeterTargetMode(MeterTargetMode mode);
/// Empty when absent.
std::string meterTargetID();
void setMeterTargetID(const std::string& id);
/// Any stored value other than the six percents reads 100 %.
UIScaleChoice uiScale();
/// Stores the choice; a change rescales every open window that follows it.
void setUIScale(UIScaleChoice choice);
bool hotKeysGlobal();
void setHotKeysGlobal(bool value);
bool cozyStudioUnlocked();
void setCozyStudioUnlocked(bool value);
std::optional<std::string> cozyStudioPanelFrame();
/// None removes the key.
void setCozyStudioPanelFrame(const std::optional<std::string>& frame);
/// True is always stored; false only over a value already there, so an
/// absent key stays absent.
void setCozyStudioMainHidden(bool value);

/// The four Cozy Studio keys, for saving and restoring them as a group.
const std::set<std::string>& cozyStudioKeys();

}  // namespace PreferencesStore
}  // namespace zevro
