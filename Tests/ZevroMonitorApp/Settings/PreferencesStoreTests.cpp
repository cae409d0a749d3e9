/*
 * Checks that PreferencesStore reads and writes its keys through whichever defaults store is in
 * force, here the isolated store the fixture exposes as store. Reads of absent keys fall back to
 * false, follow-selection, an empty id or no frame. Some setters write a value, while others
 * remove the key or skip creating it.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "Platform/Defaults/UserDefaults.h"
#include "Support/FileText.h"
#include "ZevroMonitorApp/Support/IsolatedAppDefaults.h"
#include "ZevroMonitorApp/Settings/PreferencesStore.h"
#include "ZevroMonitorApp/Shell/AppDefaults.h"

using namespace zevro;
using platform::DefaultsValue;

namespace {

class PreferencesStoreTest : public testing_support::IsolatedAppDefaults {};

TEST_F(PreferencesStoreTest, AnEmptyStoreReadsFalseFollowSelectionEmptyAndNone) {
    EXPECT_FALSE(PreferencesStore::alwaysOnTop());
    EXPECT_FALSE(PreferencesStore::dimWhenTalkback());
    EXPECT_FALSE(PreferencesStore::autoSpeakerCheck());
    EXPECT_FALSE(PreferencesStore::hotKeysGlobal());
    EXPECT_FALSE(PreferencesStore::cozyStudioUnlocked());
    EXPECT_EQ(PreferencesStore::meterTargetMode(), MeterTargetMode::followSelection);
    EXPECT_EQ(PreferencesStore::meterTargetID(), "");
    EXPECT_EQ(PreferencesStore::cozyStudioPanelFrame(), std::nullopt);
}

TEST_F(PreferencesStoreTest, MeterTargetModeMatchesRawValuesExactly) {
    struct Case {
        DefaultsValue stored;
        MeterTargetMode mode;
    };
    // Only the exact raw strings map to a fixed mode. Any other case, or a non-string value, falls
    // back to follow-selection.
    const Case cases[] = {
        {DefaultsValue("fixedSource"), MeterTargetMode::fixedSource},
        {DefaultsValue("fixedMonitor"), MeterTargetMode::fixedMonitor},
        {DefaultsValue("FixedSource"), MeterTargetMode::followSelection},
        {DefaultsValue("fixedsource"), MeterTargetMode::followSelection},
        {DefaultsValue(1), MeterTargetMode::followSelection},
    };
    // Each case overwrites the same key, so their order does not matter.
    for (const Case& c : cases) {
        store->set("pref.meterTargetMode", c.stored);
        EXPECT_EQ(PreferencesStore::meterTargetMode(), c.mode);
    }
    PreferencesStore::setMeterTargetMode(MeterTargetMode::fixedMonitor);
    EXPECT_EQ(store->stringValue("pref.meterTargetMode"), "fixedMonitor");
    PreferencesStore::setMeterTargetID("");
    EXPECT_EQ(store->stringValue("pref.meterTargetID"), "") << "the empty id is written, not removed";
}

TEST_F(PreferencesStoreTest, MainHiddenFalseNeverCreatesTheKey) {
    // Writing false to an absent key leaves it absent. Once true has been stored, false replaces
    // it instead of removing it.
    PreferencesStore::setCozyStudioMainHidden(false);
    EXPECT_FALSE(store->object("pref.cozyStudio.mainHidden").has_value());
    PreferencesStore::setCozyStudioMainHidden(true);
    PreferencesStore::setCozyStudioMainHidden(false);
    EXPECT_EQ(store->object("pref.cozyStudio.mainHidden"), DefaultsValue(false));
}

TEST_F(PreferencesStoreTest, PanelFrameNoneRemovesTheKey) {
    PreferencesStore::setCozyStudioPanelFrame("{{10, 20}, {900, 700}}");
    EXPECT_EQ(PreferencesStore::cozyStudioPanelFrame(), "{{10, 20}, {900, 700}}");
    // No frame removes the key instead of storing an empty value.
    PreferencesStore::setCozyStudioPanelFrame(std::nullopt);
    EXPECT_FALSE(store->object("pref.cozyStudio.panelFrame").has_value());
}

TEST_F(PreferencesStoreTest, WritesReachTheDefaultsFileOfTheStoreInForce) {
    PreferencesStore::setAlwaysOnTop(true);
    PreferencesStore::setWarnBeforeQuit(true);
    PreferencesStore::setDimWhenTalkback(true);
    PreferencesStore::setHotKeysGlobal(true);
    PreferencesStore::setMeterTargetID("src-1");
    // synchronize flushes to the file. The whole file is compared, so no setter may add any other
    // key.
    ASSERT_TRUE(store->synchronize());
    const nlohmann::json file = nlohmann::json::parse(testing_support::readFileText(store->file()));
    EXPECT_EQ(file, (nlohmann::json{{"pref.alwaysOnTop", true},
                                    {"pref.warnBeforeQuit", true},
                                    {"pref.dimWhenTalkback", true},
                                    {"pref.hotKeysGlobal", true},
                                    {"pref.meterTargetID", "src-1"}}));
    // The read goes through the same store after the flush.
    EXPECT_TRUE(PreferencesStore::dimWhenTalkback());
}

TEST_F(PreferencesStoreTest, CozyStudioKeysAreTheFourPanelKeys) {
    // Exactly these four keys, with no extras.
    EXPECT_EQ(PreferencesStore::cozyStudioKeys(),
              (std::set<std::string>{"pref.cozyStudio.unlocked", "pref.cozyStudio.panelOpen",
                                     "pref.cozyStudio.panelFrame", "pref.cozyStudio.mainHidden"}));
}

}  // namespace
