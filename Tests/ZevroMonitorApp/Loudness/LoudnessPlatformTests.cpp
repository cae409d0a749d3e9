/*
 * Checks LoudnessPlatform: its table of thirteen loudness standards in menu order with unique ids,
 * exact name lookup, and popup titles. It then checks how the metering target follows the pin mode
 * and the stored "metering" text, and how current() picks a platform for a RoutingConfig: a pinned
 * source or monitor first, then the selected one, then the "lufsPlatform" preference, then the
 * first table row. The fixture's isolated defaults store is written directly so each case sets
 * exactly the preferences it needs.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Platform/Defaults/UserDefaults.h"
#include "ZevroMonitorApp/Loudness/LoudnessPlatform.h"
#include "ZevroMonitorApp/Model/RoutingConfig.h"
#include "ZevroMonitorApp/Settings/PreferencesStore.h"
#include "ZevroMonitorApp/Support/IsolatedAppDefaults.h"

using namespace zevro;

namespace {

class LoudnessPlatformTest : public testing_support::IsolatedAppDefaults {
protected:
    // The id is passed as the first two constructor arguments; lufsPlatform holds the name a
    // source stores for its platform, which may match no row.
    static Source sourceWith(const std::string& id, const std::string& platform) {
        Source source(id, id, "Stereo", {0, 1});
        source.lufsPlatform = platform;
        return source;
    }
    // Built field by field, with the same id and name and the platform name to look up.
    static Rovoruv monitorWith(const std::string& id, const std::string& platform) {
        Rovoruv monitor;
        monitor.id = id;
        monitor.name = id;
        monitor.layoutName = "Stereo";
        monitor.lufsPlatform = platform;
        return monitor;
    }
};

TEST_F(LoudnessPlatformTest, TableHasThirteenUniqueRowsInMenuOrder) {
    const auto rows = LoudnessPlatform::allPlatforms();
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_EQ(rows.front(), (LoudnessPlatform{"Netflix", -27.0, -2.0}));
    EXPECT_EQ(rows[7], (LoudnessPlatform{"Spotify Loud", -11.0, -2.0}));
    EXPECT_EQ(rows.back(), (LoudnessPlatform{"Sony", -24.0, -1.0}));
    std::set<std::string> names;
    // Collecting ids in a set proves no two rows share one.
    for (const auto& row : rows) names.insert(row.id());
    EXPECT_EQ(names.size(), 13u);
}

TEST_F(LoudnessPlatformTest, LookupIsExactAndTitlesTruncateTheTarget) {
    EXPECT_EQ(LoudnessPlatform::platformNamed("ATSC A/85")->targetLUFS, -24.0);
    // Lookup is case-sensitive and does not trim, so a lowercased name or one with a trailing
    // space finds nothing.
    EXPECT_FALSE(LoudnessPlatform::platformNamed("netflix"));
    EXPECT_FALSE(LoudnessPlatform::platformNamed("EBU R128 "));
    EXPECT_EQ(LoudnessPlatform::allPlatforms()[2].popupTitle(), "EBU R128 S1 (Advertising) (-23)");
    EXPECT_EQ(LoudnessPlatform::allPlatforms()[4].popupTitle(), "Apple Music (-16)");
    EXPECT_EQ(LoudnessPlatform::allPlatforms()[7].popupTitle(), "Spotify Loud (-11)");
    // The target is truncated toward zero, not rounded: -16.9 shows as -16.
    EXPECT_EQ((LoudnessPlatform{"X", -16.9, 0}).popupTitle(), "X (-16)");
}

TEST_F(LoudnessPlatformTest, TargetFollowsThePinThenTheExactMeteringText) {
    struct Case {
        MeterTargetMode mode;
        const char* metering;
        MeteringTarget expected;
    };
    // In followSelection only the exact text "monitor" selects the monitor; a missing value,
    // different case or any other word gives the source, and both fixed modes ignore the stored
    // text.
    const Case cases[] = {
        {MeterTargetMode::followSelection, nullptr, MeteringTarget::source},
        {MeterTargetMode::followSelection, "monitor", MeteringTarget::monitor},
        {MeterTargetMode::followSelection, "Monitor", MeteringTarget::source},
        {MeterTargetMode::followSelection, "Rovoruv", MeteringTarget::source},
        {MeterTargetMode::fixedMonitor, "source", MeteringTarget::monitor},
        {MeterTargetMode::fixedSource, "monitor", MeteringTarget::source},
    };
    for (const Case& c : cases) {
        PreferencesStore::setMeterTargetMode(c.mode);
        // The key is removed for the null case so no value from the previous case carries over.
        if (c.metering) store->set("metering", platform::DefaultsValue(c.metering));
        else store->removeObject("metering");
        EXPECT_EQ(LoudnessPlatform::meteringTarget(), c.expected) << (c.metering ? c.metering : "(none)");
    }
    PreferencesStore::setMeterTargetMode(MeterTargetMode::followSelection);
    // setMeteringTarget stores the lowercase word that meteringTarget reads.
    LoudnessPlatform::setMeteringTarget(MeteringTarget::monitor);
    EXPECT_EQ(store->stringValue("metering"), "monitor");
}

TEST_F(LoudnessPlatformTest, CurrentPrefersPinThenSelectionThenPreferenceThenNetflix) {
    RoutingConfig config;
    store->set("lufsPlatform", platform::DefaultsValue("YouTube"));
    // Nothing selected and no sources: the preference.
    EXPECT_EQ(LoudnessPlatform::current(config).name, "YouTube");
    store->set("lufsPlatform", platform::DefaultsValue("EBU R128"));
    EXPECT_EQ(LoudnessPlatform::current(config), (LoudnessPlatform{"EBU R128", -23.0, -1.0}));
    store->removeObject("lufsPlatform");
    // With no preference the first table row is used.
    EXPECT_EQ(LoudnessPlatform::current(config).name, "Netflix");

    store->set("lufsPlatform", platform::DefaultsValue("YouTube"));
    config.inputBus.sources = {sourceWith("a", "Spotify Loud"), sourceWith("b", ""), sourceWith("c", "HBO")};
    config.selectedSourceID = "a";
    // A selected source's own platform wins over the preference.
    EXPECT_EQ(LoudnessPlatform::current(config), (LoudnessPlatform{"Spotify Loud", -11.0, -2.0}));
    // A stored name matching no row gives Netflix, not the preference.
    config.selectedSourceID = "b";
    // Source b stores an empty name, which matches no row, and that gives the first row rather
    // than falling through to the preference.
    EXPECT_EQ(LoudnessPlatform::current(config).name, "Netflix");

    PreferencesStore::setMeterTargetMode(MeterTargetMode::fixedSource);
    PreferencesStore::setMeterTargetID("c");
    // In fixedSource mode the pinned id c overrides the selected source a.
    EXPECT_EQ(LoudnessPlatform::pinnedSource(config)->id, "c");
    EXPECT_EQ(LoudnessPlatform::current(config).name, "HBO");
    // A source pin never yields a pinned monitor.
    EXPECT_FALSE(LoudnessPlatform::pinnedMonitor(config));
}

TEST_F(LoudnessPlatformTest, AStalePinnedOutputFallsBackToTheSelectedOutput) {
    RoutingConfig config;
    config.outputBus.monitors = {monitorWith("m1", "Apple Music"), monitorWith("m2", "Sony")};
    config.selectedMonitorID = "m1";
    store->set("metering", platform::DefaultsValue("source"));
    PreferencesStore::setMeterTargetMode(MeterTargetMode::fixedMonitor);
    PreferencesStore::setMeterTargetID("gone");
    // The fixedMonitor mode decides the target even though "metering" says source.
    EXPECT_EQ(LoudnessPlatform::meteringTarget(), MeteringTarget::monitor);
    // No monitor has the id "gone", so there is no pinned monitor and current() falls back to the
    // selected m1.
    EXPECT_FALSE(LoudnessPlatform::pinnedMonitor(config));
    EXPECT_EQ(LoudnessPlatform::current(config).name, "Apple Music");
    PreferencesStore::setMeterTargetID("m2");
    EXPECT_EQ(LoudnessPlatform::current(config).name, "Sony");
}

}  // namespace
