/*
 * Exercises ConfigurationSettings, the service that decides when routing and buffered preferences
 * reach disk, inside an isolated temporary folder. Each test's fixture installs a
 * ConfigurationDefaults session over the standard defaults as AppDefaults' store, so writes
 * through AppDefaults::current() stay pending until the settings commit them, while persisted()
 * reads only what was committed. The service lambdas read the fixture's model when they are
 * called, so a test changes the routing by editing model before calling routingChanged, save or
 * backup. The tests cover the save modes, failure and retry, clamping of backup settings, backup
 * naming, pruning and file modes, recovery from killed backups, the menu, and scheduling a
 * restore.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <regex>

#include <nlohmann/json.hpp>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Paths/Paths.h"
#include "Support/FileText.h"
#include "Support/KillDuringSave.h"
#include "Support/TemporaryFolder.h"
#include "ZevroMonitorApp/Model/RoutingModel.h"
#include "ZevroMonitorApp/Shell/AppDefaults.h"
#include "ZevroMonitorApp/Shell/ConfigurationDefaults.h"
#include "ZevroMonitorApp/Shell/ConfigurationRestore.h"
#include "ZevroMonitorApp/Shell/ConfigurationSettings.h"
#include "ZevroMonitorApp/Support/IsolatedConfiguration.h"

using namespace zevro;
using platform::DefaultsValue;
using testing_support::readFileText;
using testing_support::writeFileText;
namespace fs = std::filesystem;

namespace {

using Action = ConfigurationMenuItem::Action;

// Members initialise in declaration order, so the temporary folder and the isolated paths exist
// before the session, settings and routing path are built, and model exists before services()
// captures it.
class ConfigurationSettingsTest : public testing::Test {
protected:
    testing_support::TemporaryFolder folder{"zevro-config-settings"};
    platform::ScopedIsolatedPaths isolated{folder.path()};
    std::shared_ptr<platform::UserDefaults> standard = platform::UserDefaults::standard();
    std::shared_ptr<ConfigurationDefaults> session =
        std::make_shared<ConfigurationDefaults>(standard, platform::UserDefaults::applicationDomainName());
    RoutingConfig model = RoutingModel::makeDefaultConfig({}, std::nullopt);
    int windowsShown = 0;
    // Built from services(), whose lambdas capture this, so every hook sees later edits to model
    // and windowsShown.
    ConfigurationSettings settings{services()};
    fs::path routing = ConfigurationSettings::routingFile();

    // The body runs after every member is built, so the session store is installed once settings
    // already exists. The destructor clears it so the next test does not inherit this fixture's
    // session.
    ConfigurationSettingsTest() { AppDefaults::setSessionStore(session); }
    ~ConfigurationSettingsTest() override { AppDefaults::setSessionStore(nullptr); }

    ConfigurationSettings::Services services() {
        ConfigurationSettings::Services s;
        // Returns a copy of model at call time, not at construction, which is what lets tests
        // change routing after settings exists.
        s.currentRouting = [this] { return model; };
        s.captureScene = [this](const std::string& name) { return testing_support::capturedScene(name, model); };
        s.showWindow = [this] { ++windowsShown; };
        return s;
    }
    // An absent application domain reads as an empty dictionary, so contains() checks work before
    // anything has been committed.
    platform::DefaultsDictionary persisted() const {
        return standard->persistentDomain(platform::UserDefaults::applicationDomainName())
            .value_or(platform::DefaultsDictionary{});
    }
    // An archive of the current model with an empty preferences dictionary, used wherever a test
    // needs valid backup or restore bytes.
    ConfigurationArchive archive() const {
        ConfigurationArchive a;
        a.scene.routing = model;
        a.preferences = ConfigurationArchive::serializePreferences({});
        return a;
    }
    // Sorted so a directory listing can be compared with a fixed vector whatever order the file
    // system returns.
    static std::vector<std::string> namesIn(const fs::path& directory) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Manual mode keeps both kinds of change pending; quitting reports success but writes neither the
// routing file nor the buffered preference.
TEST_F(ConfigurationSettingsTest, ManualModeWritesNothingAndDropsChangesAtQuit) {
    settings.setMode(ConfigurationSaveMode::manual);
    AppDefaults::current()->set("pref.alwaysOnTop", DefaultsValue(true));
    model.selectedSourceID = "changed";
    settings.routingChanged(model, routing);

    EXPECT_EQ(settings.status(), "Unsaved routing changes \u00b7 Don't save automatically");
    EXPECT_TRUE(settings.hasUnsavedChanges());
    // Returns true because dropping changes is the expected outcome in manual mode, not a failure.
    EXPECT_TRUE(settings.saveForQuit(model, routing));
    EXPECT_FALSE(fs::exists(routing));
    EXPECT_FALSE(persisted().contains("pref.alwaysOnTop"));
}

// warnBeforeQuit is committed straight to the standard store first, so removing it through the
// session tests that removals reach persistence as well as additions.
TEST_F(ConfigurationSettingsTest, OnQuitModeWritesRoutingAndCommitsAdditionsAndRemovalsAtQuit) {
    standard->set("pref.warnBeforeQuit", DefaultsValue(true));
    settings.setMode(ConfigurationSaveMode::onQuit);
    AppDefaults::current()->set("pref.alwaysOnTop", DefaultsValue(true));
    AppDefaults::current()->removeObject("pref.warnBeforeQuit");
    settings.routingChanged(model, routing);
    EXPECT_EQ(settings.status(), "Unsaved routing changes \u00b7 Save configuration on quit");
    // onQuit mode defers the routing write; only the status records the change.
    EXPECT_FALSE(fs::exists(routing));

    EXPECT_TRUE(settings.saveForQuit(model, routing));
    // The routing file round-trips through loadConfig to an equal model, and the status and
    // unsaved flag are reset only after both writes succeed.
    EXPECT_EQ(RoutingModel::loadConfig(routing), model);
    EXPECT_EQ(persisted().at("pref.alwaysOnTop"), DefaultsValue(true));
    EXPECT_FALSE(persisted().contains("pref.warnBeforeQuit"));
    EXPECT_EQ(settings.status(), "Configuration saved");
    EXPECT_FALSE(settings.hasUnsavedChanges());
}

// pickMode takes the same strings the menu uses as representedObject; switching to continuous
// flushes what manual mode was holding.
TEST_F(ConfigurationSettingsTest, SwitchingToContinuousSavesWhatWasPending) {
    settings.setMode(ConfigurationSaveMode::manual);
    settings.routingChanged(model, routing);
    ASSERT_FALSE(fs::exists(routing));

    settings.pickMode("continuous");
    EXPECT_TRUE(fs::exists(routing));
    EXPECT_FALSE(settings.hasUnsavedChanges());
    EXPECT_EQ(settings.mode(), ConfigurationSaveMode::continuous);

    // "hourly" names no mode, so the mode stays continuous.
    settings.pickMode("hourly");
    EXPECT_EQ(settings.mode(), ConfigurationSaveMode::continuous) << "an unknown mode is ignored";
}

// A regular file sits where a directory would have to be, so the routing file beneath it can never
// be created.
TEST_F(ConfigurationSettingsTest, AnUnwritableRoutingFileKeepsEverythingForARetry) {
    writeFileText(folder.path() / "regular-file", "x");
    const fs::path unwritable = folder.path() / "regular-file" / "routing.json";
    settings.setMode(ConfigurationSaveMode::onQuit);
    AppDefaults::current()->set("pref.alwaysOnTop", DefaultsValue(true));
    settings.routingChanged(model, unwritable);

    EXPECT_FALSE(settings.saveForQuit(model, unwritable));
    EXPECT_TRUE(settings.status().starts_with("Could not save configuration: ")) << settings.status();
    EXPECT_TRUE(settings.hasUnsavedChanges());
    // The routing failure stops the preference commit too, so both stay pending together.
    EXPECT_FALSE(persisted().contains("pref.alwaysOnTop")) << "preferences are not committed";

    // The retry against a writable path commits the routing and the preference that had been held
    // back.
    EXPECT_TRUE(settings.saveForQuit(model, routing));
    EXPECT_TRUE(persisted().contains("pref.alwaysOnTop"));
}

// setRoutingWritable(false) makes save refuse outright, so a file that could not be read at start
// is left byte for byte as it was.
TEST_F(ConfigurationSettingsTest, ARoutingFileLeftInPlaceAtStartIsNeverOverwritten) {
    writeFileText(routing, "the user's file that could not be read");
    settings.setRoutingWritable(false);
    EXPECT_FALSE(settings.save(model, routing));
    EXPECT_TRUE(settings.status().starts_with("Could not save configuration: ")) << settings.status();
    EXPECT_EQ(readFileText(routing), "the user's file that could not be read");
}

// Writes are clamped to 3..100: 1 and -7 store 3, 500 stores 100, 3 and 42 pass unchanged.
TEST_F(ConfigurationSettingsTest, BackupSettingsAreClamped) {
    const std::pair<std::int64_t, std::int64_t> counts[] = {{1, 3}, {500, 100}, {3, 3}, {-7, 3}, {42, 42}};
    for (const auto& [set, stored] : counts) {
        settings.setBackupCount(set);
        EXPECT_EQ(standard->integerValue("pref.backupCount"), stored) << set;
    }
    // Reads follow other rules: a stored 0 or -1 reads as 20, 1 reads back as 1 although a write
    // could not store it, and 101 reads as 100.
    const std::pair<std::int64_t, std::int64_t> storedCounts[] = {{0, 20}, {-1, 20}, {1, 1}, {101, 100}};
    for (const auto& [stored, read] : storedCounts) {
        standard->set("pref.backupCount", DefaultsValue(stored));
        EXPECT_EQ(settings.backupCount(), read) << stored;
    }

    // Manual mode is set to show that backupMinutes skips the session buffering and lands in the
    // persisted domain at once.
    settings.setMode(ConfigurationSaveMode::manual);
    settings.setBackupMinutes(5);
    EXPECT_EQ(persisted().at("pref.backupMinutes"), DefaultsValue(std::int64_t{5})) << "passes through buffering";
    // The interval is in seconds: 5 minutes gives 5 × 60 = 300.
    EXPECT_EQ(settings.timerInterval(), 300.0);
    // A negative count is stored as 0, and 0 minutes yields no interval at all, not a zero one.
    settings.setBackupMinutes(-4);
    EXPECT_EQ(standard->integerValue("pref.backupMinutes"), 0);
    EXPECT_FALSE(settings.timerInterval());

    // With --selfcheck among the arguments, startTimer sets no interval even though 5 minutes is
    // stored.
    ConfigurationSettings selfCheck(services(), {"app", "--selfcheck"});
    standard->set("pref.backupMinutes", DefaultsValue(std::int64_t{5}));
    selfCheck.startTimer();
    EXPECT_FALSE(selfCheck.timerInterval());
}

// Backup pruning keeps pref.backupCount files among the timestamped names, compares them as
// strings, and leaves every other entry alone.
TEST_F(ConfigurationSettingsTest, BackupsArePrivateSortedAndPrunedByNameOnly) {
    const fs::path backups = ConfigurationSettings::backupDirectory();
    settings.setBackupCount(3);
    // A directory, a non-JSON file and a JSON file without the prefix sit beside the backups; all
    // three must survive pruning.
    fs::create_directories(backups / "configuration-x.json");
    writeFileText(backups / "my-file.json", "{}");
    writeFileText(backups / "configuration-notes.txt", "notes");
    for (const char* old : {"configuration-2020-01-01T00-00-00Z-00000001.json",
                            "configuration-2020-01-02T00-00-00Z-00000002.json",
                            "configuration-2020-01-03T00-00-00Z-00000003.json",
                            "configuration-2030-01-01T00-00-00Z-00000004.json",
                            "configuration-2030-01-02T00-00-00Z-00000005.json"}) {
        writeFileText(backups / old, "{}");
    }

    // 2026 sorts below the two 2030 names: kept third, the 2020 ones go.
    const platform::SystemTime now = platform::SystemTime(std::chrono::seconds(1'797'374'405));
    // std::nullopt picks the default backup directory; the time passed in is the clock used for
    // the name.
    const auto written = settings.backup(archive(), std::nullopt, now);
    ASSERT_TRUE(written) << settings.status();
    const std::string name = written->filename().string();
    // The name is the UTC time with colons replaced by hyphens, then eight uppercase hex digits,
    // then .json.
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(configuration-2026-12-15T22-40-05Z-[0-9A-F]{8}\.json)"))) << name;
    EXPECT_EQ(settings.status(), "Version backup saved \u00b7 " + name);
    // With a count of 3, the new name and the two far-future names are the three highest, so the
    // three older timestamped files are removed.
    EXPECT_EQ(namesIn(backups),
              (std::vector<std::string>{name, "configuration-2030-01-01T00-00-00Z-00000004.json",
                                        "configuration-2030-01-02T00-00-00Z-00000005.json", "configuration-notes.txt",
                                        "configuration-x.json", "my-file.json"}));

    // Backups are readable only by their owner: 0600 for the file, 0700 for the folder.
    struct stat status {};
    ASSERT_EQ(::stat(written->c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(backups.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    // A clock set far back: the new name sorts last and is pruned at once.
    const auto early = settings.backup(archive(), std::nullopt, platform::SystemTime(std::chrono::seconds(0)));
    ASSERT_TRUE(early);
    EXPECT_FALSE(fs::exists(*early));
}

// Backups killed while being written leave temporaries in the folder; the
// next backup, which reads the folder to prune it, removes them.
TEST_F(ConfigurationSettingsTest, TheNextBackupRemovesWhatKilledBackupsLeft) {
    // The test forks and kills the child during a save, so it is skipped where fork is
    // unavailable.
    ZEVRO_SKIP_IF_FORK_UNSUPPORTED();
    const fs::path backups = ConfigurationSettings::backupDirectory();
    ConfigurationArchive large = archive();
    // About 240,000 bytes of preferences make each write last long enough for a kill to land in
    // the middle of it.
    large.preferences = ConfigurationArchive::serializePreferences({{"notes", DefaultsValue(std::string(240'000, 'n'))}});
    // Sixty rounds with a fixed seed: the first callback is the backup that gets killed, and the
    // second checks what it left behind.
    testing_support::killDuringSaveRounds(
        60, 20261220, [&](unsigned) { settings.backup(large, std::nullopt, std::chrono::system_clock::now()); },
        [&](int round) {
            // One more abandoned temporary is planted each round, so cleanup is checked even when
            // a kill missed the write.
            testing_support::plantAbandonedTemporary(backups / "configuration-2026-12-17T10-00-00Z-0000ABCD.json");
            // This ordinary backup's prune pass has to sweep out every leftover temporary.
            ASSERT_TRUE(settings.backup(archive(), std::nullopt, std::chrono::system_clock::now())) << settings.status();
            EXPECT_EQ(testing_support::leftoverTemporaries(backups), std::vector<std::string>{}) << "round " << round;
        });
}

// The explicit directory lies under a regular file, so it cannot be created; the call returns no
// path and the status explains why.
TEST_F(ConfigurationSettingsTest, ABackupFailureIsReportedAndNoneReturned) {
    writeFileText(folder.path() / "regular-file", "x");
    EXPECT_FALSE(settings.backup(archive(), folder.path() / "regular-file" / "Backups", platform::SystemTime{}));
    EXPECT_TRUE(settings.status().starts_with("Could not create backup: ")) << settings.status();
}

// In manual mode the theme stays buffered in the session, yet backupNow still captures it along
// with the live routing.
TEST_F(ConfigurationSettingsTest, BackupNowCapturesTheBufferedPreferences) {
    settings.setMode(ConfigurationSaveMode::manual);
    AppDefaults::current()->set("theme", DefaultsValue("noir"));
    settings.backupNow();
    const auto files = testing_support::filesNamedLike(ConfigurationSettings::backupDirectory(), "configuration-");
    ASSERT_EQ(files.size(), 1u);
    const ConfigurationArchive read = ConfigurationArchive::decode(readFileText(files[0]));
    EXPECT_EQ(read.scene.name, "Configuration backup");
    EXPECT_EQ(read.scene.routing, model);
    const auto preferences = ConfigurationArchive::deserializePreferences(read.preferences);
    ASSERT_TRUE(preferences);
    EXPECT_EQ(preferences->at("theme"), DefaultsValue("noir"));

    // With no session store, only the standard store holds "satin"; the backups below show that
    // preferences come from the live store alone.
    AppDefaults::setSessionStore(nullptr);
    standard->set("theme", DefaultsValue("satin"));
    ConfigurationSettings noSession(services());
    // This backup goes to a separate folder, so the default folder still holds only the first file
    // until backupNow runs.
    const auto written = noSession.backup(archive(), folder.path() / "other", std::chrono::system_clock::now());
    ASSERT_TRUE(written);
    EXPECT_EQ(ConfigurationArchive::deserializePreferences(ConfigurationArchive::decode(readFileText(*written)).preferences),
              platform::DefaultsDictionary{});
    noSession.backupNow();
    const auto files2 = testing_support::filesNamedLike(ConfigurationSettings::backupDirectory(), "configuration-");
    ASSERT_EQ(files2.size(), 2u);
    // Skips the file from the first half; the other one is noSession's backupNow output.
    for (const fs::path& file : files2) {
        if (file == files[0]) continue;
        EXPECT_EQ(ConfigurationArchive::deserializePreferences(ConfigurationArchive::decode(readFileText(file)).preferences),
                  platform::DefaultsDictionary{})
            << "without a live store a backup carries no preferences";
    }
}

// The menu lists the three modes, a separator and the actions, and adds a cancel item only while a
// restore file is pending.
TEST_F(ConfigurationSettingsTest, TheMenuShowsTheModeAndTheCancelItemOnlyWhileARestoreIsPending) {
    settings.setMode(ConfigurationSaveMode::onQuit);
    std::vector<ConfigurationMenuItem> items = settings.menuItems();
    std::vector<std::string> titles;
    for (const auto& item : items) titles.push_back(item.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Save changes continuously", "Save configuration on quit",
                                                "Don't save automatically", "", "Save configuration now",
                                                "Auto Save Settings", "Create version backup",
                                                "Restore version backup", "Show backups"}));
    EXPECT_FALSE(items[0].checked);
    EXPECT_TRUE(items[1].checked);
    // The represented object is the same string pickMode accepts, so picking a menu item can
    // switch the mode.
    EXPECT_EQ(items[1].representedObject, "onQuit");
    // The separator has an empty title; isSeparator is what marks it.
    EXPECT_TRUE(items[3].isSeparator);

    // Scheduling a restore with valid archive bytes is what makes the cancel item appear at the
    // end.
    ConfigurationRestore::schedule(archive().encode(), routing);
    items = settings.menuItems();
    ASSERT_EQ(items.back().title, "Cancel scheduled restore");
    // Performing the item cancels the restore, and the menu goes back to ending with "Show
    // backups".
    settings.perform(items.back());
    EXPECT_EQ(settings.status(), "Scheduled restore cancelled.");
    EXPECT_EQ(settings.menuItems().back().title, "Show backups");
    // Nothing is pending any more, so a second cancel fails and reports it.
    settings.cancelRestore();
    EXPECT_TRUE(settings.status().starts_with("Could not cancel restore: ")) << settings.status();
}

// openFolder is replaced so the test can see whether the folder was opened without opening one.
TEST_F(ConfigurationSettingsTest, ShowBackupsWithoutAFolderExplainsAndShowsTheWindow) {
    std::optional<fs::path> opened;
    settings.services().openFolder = [&](const fs::path& path) { opened = path; };
    // With no backup folder, the service explains in the status and shows the window rather than
    // opening anything.
    settings.showBackups();
    EXPECT_EQ(settings.status(), "No version backups yet. Choose Create version backup.");
    EXPECT_EQ(windowsShown, 1);
    EXPECT_FALSE(opened);
    // Once the folder exists, showBackups passes its path to openFolder.
    fs::create_directories(ConfigurationSettings::backupDirectory());
    settings.showBackups();
    EXPECT_EQ(opened, ConfigurationSettings::backupDirectory());
}

TEST_F(ConfigurationSettingsTest, SchedulingARestoreSavesASafetyBackupFirstUnlessCancelled) {
    const fs::path chosen = folder.path() / "chosen.json";
    const std::string bytes = archive().encode();
    writeFileText(chosen, bytes);
    bool answer = false;
    std::string question;
    // The chooser has to start in the backup folder; it always returns the prepared file.
    settings.services().chooseBackup = [&](const fs::path& start) {
        EXPECT_EQ(start, ConfigurationSettings::backupDirectory());
        return std::optional<fs::path>(chosen);
    };
    // Records the confirmation text and answers from answer, so one hook covers both the cancel
    // and the accept case.
    settings.services().confirmRestore = [&](const std::string& text) {
        question = text;
        return answer;
    };
    const fs::path pending = ConfigurationRestore::pendingFile(routing);

    // Declining the confirmation leaves no pending file and no backup folder, so no safety backup
    // is written before the user agrees.
    settings.restoreBackup();
    EXPECT_TRUE(question.starts_with("Backup from ")) << question;
    EXPECT_FALSE(fs::exists(pending));
    EXPECT_FALSE(fs::exists(ConfigurationSettings::backupDirectory())) << "no safety backup when cancelled";

    answer = true;
    // Accepting writes a safety backup named "Before restore", then copies the chosen bytes
    // unchanged into the pending file.
    settings.restoreBackup();
    EXPECT_EQ(settings.status(), "Restore scheduled. Quit and reopen FENTO Rovoruv when ready.");
    EXPECT_EQ(readFileText(pending), bytes);
    const auto safety = testing_support::filesNamedLike(ConfigurationSettings::backupDirectory(), "configuration-");
    ASSERT_EQ(safety.size(), 1u);
    EXPECT_EQ(ConfigurationArchive::decode(readFileText(safety[0])).scene.name, "Before restore");

    // Unreadable archive bytes must not be scheduled; the old pending file is removed first so its
    // absence afterwards proves nothing new was written.
    writeFileText(chosen, "not an archive");
    fs::remove(pending);
    settings.restoreBackup();
    EXPECT_TRUE(settings.status().starts_with("Could not prepare restore: ")) << settings.status();
    EXPECT_FALSE(fs::exists(pending));
}

}  // namespace
