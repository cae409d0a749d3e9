/*
 * Checks a one-time migration of bass-management Sub sends and the clearing of Sub solos, run at
 * launch through runLaunchFixups or the static launchFixups and at scene recall through
 * sceneRecallFixups. A preference flag and a time in seconds mark the migration as done. Launch
 * migrates only while the flag is unset, and recall migrates only scenes saved strictly before the
 * stored time. Solos are cleared on every pass. The expected migrated state comes from running
 * MainBassManagement::migrateDefaultSends on a copy.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ZevroMonitorApp/Planners/MainBassManagement.h"
#include "ZevroMonitorApp/Support/AppModelFixture.h"

using namespace zevro;
using namespace zevro::testing_support;

namespace {

using AppModelFixups = AppModelTest;

// Wall-clock seconds since the epoch as a double, the same unit as the stored migration time, so
// readings taken around a call can bracket it.
double secondsNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

/// A 5.1 output whose high-passed speakers send to no Sub (so the migration
/// changes it), and an output with a soloed Sub.
RoutingConfig configNeedingFixups() {
    Rovoruv needsSends = output("needs", "5.1", channels(0, 6));
    needsSends.name = "Needs sends";
    needsSends.bassManagement = MonitorBassManagement::defaultForLayout("5.1");
    needsSends.bassManagement.subs[1].outCh = 6;
    // Every channel is switched on; speakers that are on with no Sub send are what the migration
    // changes.
    for (BMChannelSetting& channel : needsSends.bassManagement.channels) channel.on = true;
    Rovoruv soloed = output("soloed", "2.0", {6, 7});
    soloed.bassManagement.subs[2].solo = true;
    soloed.bassManagement.subs[3].solo = true;
    // The soloed output comes first, so the output that needs the migration sits at index 1, where
    // every check looks.
    return configWith(stereoSources(1), {soloed, needsSends});
}

// True if any Sub of any output is soloed; used to prove that the solo clearing ran.
bool anySubSolo(const RoutingConfig& config) {
    for (const Rovoruv& monitor : config.outputBus.monitors) {
        for (const SubSetting& sub : monitor.bassManagement.subs) {
            if (sub.solo) return true;
        }
    }
    return false;
}

TEST_F(AppModelFixups, DefaultSendsMigrateOncePerStoreAndSubSolosEveryLaunch) {
    const RoutingConfig original = configNeedingFixups();
    RoutingConfig migrated = original;
    // Checking the return value first proves the fixture really needs the migration and fixes the
    // output name the log must list.
    ASSERT_EQ(MainBassManagement::migrateDefaultSends(migrated), std::vector<std::string>{"Needs sends"});

    const auto model = modelWith(original);
    const double before = secondsNow();
    model->runLaunchFixups();
    const double after = secondsNow();
    EXPECT_EQ(model->routingConfig().outputBus.monitors[1].bassManagement, migrated.outputBus.monitors[1].bassManagement);
    EXPECT_FALSE(anySubSolo(model->routingConfig()));
    // The flag and its time go under fixed preference keys; the time must fall between the two
    // readings taken around the call.
    EXPECT_TRUE(preferences->boolValue("bm.defaultSends.0227"));
    const auto at = preferences->object("bm.defaultSends.0227.at");
    ASSERT_TRUE(at && at->isReal());
    EXPECT_GE(*at->asReal(), before);
    EXPECT_LE(*at->asReal(), after);
    // Migration and solo clearing together produce one save of the final config and one log line.
    ASSERT_EQ(saveCount(), 1u);
    EXPECT_EQ(configuration->saves[0].config, model->routingConfig());
    ASSERT_EQ(routingLog.size(), 1u);
    EXPECT_EQ(routingLog[0],
              "0227: bass management \u2014 speakers ON with no Sub send now send to the assigned Sub(s): Needs sends");

    // The next launch with the same store migrates nothing but still clears solos.
    RoutingConfig again = original;
    // The static form works on the passed config and the same preferences. The flag is already
    // set, so only the solo clearing applies. That alone makes changed true while upgraded stays
    // empty, and the stored time is not rewritten.
    const auto result = AppModel::launchFixups(again, *preferences);
    EXPECT_TRUE(result.changed);
    EXPECT_TRUE(result.upgraded.empty());
    EXPECT_EQ(again.outputBus.monitors[1], original.outputBus.monitors[1]);
    EXPECT_FALSE(anySubSolo(again));
    EXPECT_EQ(*preferences->object("bm.defaultSends.0227.at"), *at);

    // Nothing to change: nothing saved, nothing logged.
    model->runLaunchFixups();
    // The model's config is already migrated and has no solos, so the second launch pass neither
    // saves nor logs.
    EXPECT_EQ(saveCount(), 1u);
    EXPECT_EQ(routingLog.size(), 1u);
}

TEST_F(AppModelFixups, SceneRecallMigratesScenesSavedBeforeTheMigration) {
    const RoutingConfig original = configNeedingFixups();
    RoutingConfig migrated = original;
    MainBassManagement::migrateDefaultSends(migrated);
    const double migratedAt = 1'700'000'000.5;
    preferences->set("bm.defaultSends.0227.at", platform::DefaultsValue(migratedAt));
    // Converts seconds since the epoch into the SystemTime that sceneRecallFixups takes as the
    // scene's save time.
    const auto at = [](double seconds) {
        return platform::SystemTime(std::chrono::duration_cast<platform::SystemTime::duration>(
            std::chrono::duration<double>(seconds)));
    };
    struct Case {
        const char* name;
        double savedAt;
        bool migrates;
    };
    // Only a strictly earlier save migrates: a scene saved exactly at the stored time counts as
    // saved after it.
    const Case cases[] = {{"saved before", migratedAt - 60, true}, {"saved after", migratedAt + 60, false},
                          {"saved at the same time", migratedAt, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoutingConfig scene = original;
        AppModel::sceneRecallFixups(scene, at(c.savedAt), *preferences);
        EXPECT_EQ(scene.outputBus.monitors[1], (c.migrates ? migrated : original).outputBus.monitors[1]);
        EXPECT_FALSE(anySubSolo(scene));
    }

    // A time stored as a whole number counts; no time, or one that is no number, migrates nothing.
    struct Stored {
        const char* name;
        std::optional<platform::DefaultsValue> value;
        bool migrates;
    };
    // Scenes here are dated at time 0, earlier than any positive stored time, so only the stored
    // value decides. An integer counts as a time; a missing key or a string does not.
    const Stored stored[] = {{"whole number", platform::DefaultsValue(2'000'000'000), true},
                             {"absent", std::nullopt, false},
                             {"text", platform::DefaultsValue("2000000000"), false}};
    for (const Stored& c : stored) {
        SCOPED_TRACE(c.name);
        preferences->set("bm.defaultSends.0227.at", c.value);
        RoutingConfig scene = original;
        AppModel::sceneRecallFixups(scene, at(0), *preferences);
        EXPECT_EQ(scene.outputBus.monitors[1], (c.migrates ? migrated : original).outputBus.monitors[1]);
        EXPECT_FALSE(anySubSolo(scene));
    }
    // Recall edits only the scene passed in; it neither saves nor logs.
    EXPECT_EQ(saveCount(), 0u);
    EXPECT_TRUE(routingLog.empty());
}

}  // namespace
