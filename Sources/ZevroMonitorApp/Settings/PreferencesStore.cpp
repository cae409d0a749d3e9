/*
 * Reads and writes the operator's preferences as typed values under fixed "pref." keys, resolving
 * the defaults store through AppDefaults on every call. Bools go through two helpers, the meter
 * mode is stored as its enum-table name, the UI scale as its percent, and the panel frame as an
 * optional string whose absence removes the key.
 */
#include "ZevroMonitorApp/Settings/PreferencesStore.h"

#include "Platform/Defaults/UserDefaults.h"
#include "ZevroMonitorApp/Look/UIScale.h"
#include "ZevroMonitorApp/Shell/AppDefaults.h"

namespace zevro {
namespace {

constexpr const char* kAlwaysOnTop = "pref.alwaysOnTop";
constexpr const char* kWarnBeforeQuit = "pref.warnBeforeQuit";
constexpr const char* kDimWhenTalkback = "pref.dimWhenTalkback";
constexpr const char* kAutoSpeakerCheck = "pref.autoSpeakerCheck";
constexpr const char* kMeterTargetMode = "pref.meterTargetMode";
constexpr const char* kMeterTargetID = "pref.meterTargetID";
constexpr const char* kUIScale = "pref.uiScale";
constexpr const char* kHotKeysGlobal = "pref.hotKeysGlobal";
constexpr const char* kCozyUnlocked = "pref.cozyStudio.unlocked";
constexpr const char* kCozyPanelOpen = "pref.cozyStudio.panelOpen";
constexpr const char* kCozyPanelFrame = "pref.cozyStudio.panelFrame";
constexpr const char* kCozyMainHidden = "pref.cozyStudio.mainHidden";

// Both helpers look up the current store each time, so a store swapped in later is seen at once.
bool readBool(const char* key) { return AppDefaults::current()->boolValue(key); }
void writeBool(const char* key, bool value) { AppDefaults::current()->set(key, platform::DefaultsValue(value)); }

}  // namespace

bool PreferencesStore::alwaysOnTop() { return readBool(kAlwaysOnTop); }
void PreferencesStore::setAlwaysOnTop(bool value) { writeBool(kAlwaysOnTop, value); }
void PreferencesStore::setWarnBeforeQuit(bool value) { writeBool(kWarnBeforeQuit, value); }
bool PreferencesStore::dimWhenTalkback() { return readBool(kDimWhenTalkback); }
void PreferencesStore::setDimWhenTalkback(bool value) { writeBool(kDimWhenTalkback, value); }
bool PreferencesStore::autoSpeakerCheck() { return readBool(kAutoSpeakerCheck); }
void PreferencesStore::setAutoSpeakerCheck(bool value) { writeBool(kAutoSpeakerCheck, value); }
UIScaleChoice PreferencesStore::uiScale() { return resolveUIScale(AppDefaults::current()->integerValue(kUIScale)); }

// The old choice is read before the write so the comparison sees the previous value; storing the
// current choice again still writes but rescales no window.
void PreferencesStore::setUIScale(UIScaleChoice choice) {
    const UIScaleChoice stored = uiScale();
    AppDefaults::current()->set(kUIScale, platform::DefaultsValue(static_cast<std::int64_t>(percent(choice))));
    if (choice != stored) UIScale::applyToAllOpenWindows(choice);
}

bool PreferencesStore::hotKeysGlobal() { return readBool(kHotKeysGlobal); }
void PreferencesStore::setHotKeysGlobal(bool value) { writeBool(kHotKeysGlobal, value); }
bool PreferencesStore::cozyStudioUnlocked() { return readBool(kCozyUnlocked); }
void PreferencesStore::setCozyStudioUnlocked(bool value) { writeBool(kCozyUnlocked, value); }

// An absent key and a name the enum table does not know both fall back to followSelection, so a
// stale or corrupt value never fails the read.
MeterTargetMode PreferencesStore::meterTargetMode() {
    const auto text = AppDefaults::current()->stringValue(kMeterTargetMode);
    if (!text) return MeterTargetMode::followSelection;
    return platform::fromString<MeterTargetMode>(*text).value_or(MeterTargetMode::followSelection);
}

void PreferencesStore::setMeterTargetMode(MeterTargetMode mode) {
    AppDefaults::current()->set(kMeterTargetMode, platform::DefaultsValue(platform::toString(mode)));
}

std::string PreferencesStore::meterTargetID() {
    return AppDefaults::current()->stringValue(kMeterTargetID).value_or(std::string());
}

void PreferencesStore::setMeterTargetID(const std::string& id) {
    AppDefaults::current()->set(kMeterTargetID, platform::DefaultsValue(id));
}

std::optional<std::string> PreferencesStore::cozyStudioPanelFrame() {
    return AppDefaults::current()->stringValue(kCozyPanelFrame);
}

void PreferencesStore::setCozyStudioPanelFrame(const std::optional<std::string>& frame) {
    if (frame) {
        AppDefaults::current()->set(kCozyPanelFrame, platform::DefaultsValue(*frame));
    } else {
        AppDefaults::current()->removeObject(kCozyPanelFrame);
    }
}

void PreferencesStore::setCozyStudioMainHidden(bool value) {
    const auto store = AppDefaults::current();
    // A false over an absent key is not written, so the key only appears once some value has been
    // stored over it or true is set.
    if (!value && !store->object(kCozyMainHidden)) return;
    store->set(kCozyMainHidden, platform::DefaultsValue(value));
}

const std::set<std::string>& PreferencesStore::cozyStudioKeys() {
    // Built once on the first call and then shared; the set holds copies of the four key strings.
    static const std::set<std::string> keys{kCozyUnlocked, kCozyPanelOpen, kCozyPanelFrame, kCozyMainHidden};
    return keys;
}

}  // namespace zevro
