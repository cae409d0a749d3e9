/*
 * Checks how configuration backups are restored. schedule writes the archive bytes as an
 * owner-only pending file beside the routing file. At the next start applyPending decodes that
 * file, writes the routing, replaces the preference domain while keeping this computer's updater
 * keys and migration marker, and then deletes the pending file. A failure after any change rolls
 * both routing and preferences back. An unusable archive is renamed aside so later starts go on,
 * while a failed write or deletion keeps the pending file for a retry. Two tests run the restore
 * in a forked child to limit or kill its writes.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <memory>

#include "Platform/AudioUnits/PropertyList.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Paths/Paths.h"
#include "Support/ChildProcess.h"
#include "Support/FileText.h"
#include "Support/KillDuringSave.h"
#include "Support/TemporaryFolder.h"
#include "ZevroMonitorApp/Model/RoutingModel.h"
#include "ZevroMonitorApp/Shell/AppDefaults.h"
#include "ZevroMonitorApp/Shell/ConfigurationRestore.h"

using namespace zevro;
using platform::DefaultsDictionary;
using platform::DefaultsValue;
using testing_support::readFileText;
using testing_support::writeFileText;
namespace fs = std::filesystem;

namespace {

// The recognisable source id and volume make a restored routing and volume easy to tell apart from
// defaults.
ConfigurationArchive makeArchive(const DefaultsDictionary& preferences, float volumeDB = -18.0f) {
    ConfigurationArchive archive;
    archive.scene.name = "Configuration backup";
    archive.scene.savedAt = platform::SystemTime(std::chrono::seconds(1'800'000'000));
    archive.scene.routing = RoutingModel::makeDefaultConfig({}, std::nullopt);
    archive.scene.routing.selectedSourceID = "restored-source";
    archive.scene.volumeDB = volumeDB;
    archive.preferences = ConfigurationArchive::serializePreferences(preferences);
    return archive;
}

class ConfigurationRestoreTest : public testing::Test {
protected:
    testing_support::TemporaryFolder folder{"zevro-restore"};
    platform::ScopedIsolatedPaths isolated{folder.path()};
    fs::path configFolder = folder.path() / "FENTO Rovoruv";
    fs::path routing = configFolder / "routing.json";
    // The pending file sits beside routing.json, and schedule, applyPending and cancel all find it
    // from the routing path alone.
    fs::path pending = configFolder / "configuration-pending-restore.json";
    std::shared_ptr<platform::UserDefaults> defaults = std::make_shared<platform::UserDefaults>("app", folder.path());

    ConfigurationRestoreTest() { fs::create_directories(configFolder); }

    // Sets up a routing file and a persisted domain holding updater keys, which a restore keeps,
    // and pref.alwaysOnTop, which it drops.
    void givePreviousState() {
        RoutingModel::saveConfig(RoutingModel::makeDefaultConfig({}, std::nullopt), routing);
        defaults->setPersistentDomain({{"pref.alwaysOnTop", DefaultsValue(true)},
                                       {"SUEnableAutomaticChecks", DefaultsValue(false)},
                                       {"SULastCheckTime", DefaultsValue(std::int64_t{12})}},
                                      "app");
        ASSERT_TRUE(defaults->synchronize());
    }
    // Rejected archives are renamed to names with this prefix in the same folder.
    std::vector<fs::path> rejectedFiles() const {
        return testing_support::filesNamedLike(configFolder, "configuration-pending-restore.rejected-");
    }
};

TEST_F(ConfigurationRestoreTest, TheSizeLimitIsExactAndCheckedBeforeReading) {
    std::string exact = makeArchive({}).encode();
    // Pads the encoded JSON with trailing spaces to exactly maxArchiveBytes. Whitespace keeps it
    // valid JSON, so only the size differs from the next case.
    exact.resize(ConfigurationRestore::maxArchiveBytes, ' ');
    EXPECT_NO_THROW(ConfigurationRestore::decode(exact));
    exact.push_back(' ');
    try {
        ConfigurationRestore::decode(exact);
        FAIL() << "one byte over the limit was accepted";
    } catch (const ConfigurationRestoreError& error) {
        // The size refusal has its own message and error code 1.
        EXPECT_EQ(std::string(error.what()), "Backup exceeds 32 MB");
        EXPECT_EQ(error.error().domain, "FENTO.ConfigurationRestore");
        EXPECT_EQ(error.error().code, 1);
    }

    // A file one byte over is refused by its size alone.
    const fs::path big = folder.path() / "big.json";
    { std::ofstream(big) << "x"; }
    // The content is an x followed by zero bytes, which is not JSON. Getting the size message
    // instead of a parse error shows the size was checked before reading.
    fs::resize_file(big, ConfigurationRestore::maxArchiveBytes + 1);
    EXPECT_THROW(
        {
            try {
                ConfigurationRestore::readArchiveFile(big);
            } catch (const ConfigurationRestoreError& error) {
                EXPECT_EQ(std::string(error.what()), "Backup exceeds 32 MB");
                throw;
            }
        },
        ConfigurationRestoreError);
}

// An archive of version 2 and preferences whose root is an array both fail with the same general
// message.
TEST_F(ConfigurationRestoreTest, DecodeRefusesOtherVersionsAndNonDictionaryPreferences) {
    ConfigurationArchive version2 = makeArchive({});
    version2.version = 2;
    ConfigurationArchive arrayPreferences = makeArchive({});
    arrayPreferences.preferences = platform::PropertyList::writeBinary(
        platform::PropertyListValue(platform::PropertyListValue::Array{}));
    for (const ConfigurationArchive* archive : {&version2, &arrayPreferences}) {
        try {
            ConfigurationRestore::decode(archive->encode());
            ADD_FAILURE() << "accepted";
        } catch (const ConfigurationRestoreError& error) {
            EXPECT_EQ(std::string(error.what()), "Unsupported or malformed configuration backup");
        }
    }
    // Text that is not JSON also comes out as ConfigurationRestoreError, not as a parser
    // exception.
    EXPECT_THROW(ConfigurationRestore::decode("{not json"), ConfigurationRestoreError);
}

TEST_F(ConfigurationRestoreTest, NoPendingFileTouchesNothing) {
    givePreviousState();
    const std::string before = readFileText(routing);
    // With no pending file, applyPending returns without touching the routing or the preferences.
    ConfigurationRestore::applyPending(routing, *defaults, "app");
    EXPECT_EQ(readFileText(routing), before);
    EXPECT_TRUE(defaults->persistentDomain("app")->contains("pref.alwaysOnTop"));
}

TEST_F(ConfigurationRestoreTest, ARestoreWritesRoutingAndPreferencesKeepingUpdaterKeys) {
    givePreviousState();
    // The archive carries two updater keys: one that conflicts with the local domain and one the
    // local domain lacks.
    const ConfigurationArchive archive = makeArchive({{"theme", DefaultsValue("noir")},
                                                      {"SUEnableAutomaticChecks", DefaultsValue(true)},
                                                      {"SUOnlyInBackup", DefaultsValue(std::int64_t{1})}});
    writeFileText(pending, archive.encode());

    ConfigurationRestore::applyPending(routing, *defaults, "app");

    EXPECT_EQ(RoutingModel::loadConfig(routing), archive.scene.routing);
    platform::UserDefaults reopened("app", folder.path());
    // The domain is replaced whole. pref.alwaysOnTop is gone and theme arrives, the updater keys
    // come from this computer and not the archive, and the volume is stored as the real
    // configuration.volumeDB.
    EXPECT_EQ(reopened.persistentDomain("app"),
              (DefaultsDictionary{{"theme", DefaultsValue("noir")},
                                  {"SUEnableAutomaticChecks", DefaultsValue(false)},
                                  {"SULastCheckTime", DefaultsValue(std::int64_t{12})},
                                  {"configuration.volumeDB", DefaultsValue(-18.0)}}));
    // The pending file is deleted as the last step, so the second start below finds nothing to
    // apply.
    EXPECT_FALSE(fs::exists(pending));

    const std::string after = readFileText(routing);
    ConfigurationRestore::applyPending(routing, *defaults, "app");
    EXPECT_EQ(readFileText(routing), after) << "a second launch changes nothing";
}

TEST_F(ConfigurationRestoreTest, TheMigrationMarkerOfThisComputerSurvivesTheRestore) {
    // An archive made before the migration marker existed, or on another computer.
    givePreviousState();
    const std::string marker(AppDefaults::migratedMarkerKey);
    defaults->set(marker, DefaultsValue(true));
    ASSERT_TRUE(defaults->synchronize());
    writeFileText(pending, makeArchive({{"theme", DefaultsValue("noir")}}).encode());
    ConfigurationRestore::applyPending(routing, *defaults, "app");
    platform::UserDefaults reopened("app", folder.path());
    const auto domain = reopened.persistentDomain("app");
    ASSERT_TRUE(domain);
    // The local marker is carried over into the restored domain.
    EXPECT_EQ(domain->at(marker), DefaultsValue(true)) << "the legacy migration would run again over the restore";
    EXPECT_EQ(domain->at("theme"), DefaultsValue("noir"));
    // Without a marker here, a backed-up one does not claim a migration that did not happen.
    defaults->removePersistentDomain("app");
    writeFileText(pending, makeArchive({{marker, DefaultsValue(true)}}).encode());
    ConfigurationRestore::applyPending(routing, *defaults, "app");
    // With no local domain, the archive's marker is not taken over.
    EXPECT_FALSE(defaults->persistentDomain("app")->contains(marker));
}

TEST_F(ConfigurationRestoreTest, AFolderAtThePendingFileIsMovedAsideByRenaming) {
    // A folder cannot be hard-linked aside; left in place it would refuse every start.
    fs::create_directories(pending / "inside");
    writeFileText(pending / "inside" / "kept.txt", "kept");
    try {
        ConfigurationRestore::applyPending(routing, *defaults, "app");
        FAIL() << "a folder was applied";
    } catch (const ConfigurationRestoreError& error) {
        // setAside names where it went, and pendingRetained is false because nothing is left at
        // the pending path.
        ASSERT_TRUE(error.setAside());
        EXPECT_FALSE(error.pendingRetained());
        EXPECT_EQ(readFileText(*error.setAside() / "inside" / "kept.txt"), "kept") << "moved whole, nothing deleted";
    }
    EXPECT_FALSE(fs::exists(pending));
    EXPECT_NO_THROW(ConfigurationRestore::applyPending(routing, *defaults, "app")) << "the next start goes on";
}

TEST_F(ConfigurationRestoreTest, AConfigurationFolderThatIsAFileIsNamedAsTheProblem) {
    // Replaces the configuration folder with a regular file.
    fs::remove_all(configFolder);
    writeFileText(configFolder, "not a folder");
    try {
        ConfigurationRestore::applyPending(routing, *defaults, "app");
        FAIL() << "no error";
    } catch (const ConfigurationRestoreError& error) {
        // The message names the folder path. Nothing is set aside, and the file is left unchanged.
        EXPECT_EQ(std::string(error.what()), "The configuration folder " + configFolder.string() + " is a file, not a folder");
        EXPECT_FALSE(error.setAside());
        EXPECT_FALSE(error.pendingRetained()) << "there is no pending restore to retain";
    }
    EXPECT_EQ(readFileText(configFolder), "not a folder");
}

TEST_F(ConfigurationRestoreTest, TheVolumeIsClampedToTheFaderRange) {
    // Stored volumes are clamped to -120 through 12: 20 becomes 12, -150 becomes -120, and
    // in-range values are kept. Each is read back as a double, and -0.5 converts from float
    // exactly.
    const std::pair<float, double> cases[] = {{20.0f, 12.0}, {-150.0f, -120.0}, {12.0f, 12.0}, {-0.5f, -0.5}};
    for (const auto& [stored, restored] : cases) {
        SCOPED_TRACE(stored);
        writeFileText(pending, makeArchive({}, stored).encode());
        ConfigurationRestore::applyPending(routing, *defaults, "app");
        EXPECT_EQ(defaults->persistentDomain("app")->at("configuration.volumeDB"), DefaultsValue(restored));
    }
}

TEST_F(ConfigurationRestoreTest, AnUnusableArchiveChangesNothingAndIsMovedAside) {
    givePreviousState();
    const std::string routingBefore = readFileText(routing);
    const auto domainBefore = defaults->persistentDomain("app");
    ConfigurationArchive version2 = makeArchive({});
    version2.version = 2;
    writeFileText(pending, version2.encode());

    try {
        ConfigurationRestore::applyPending(routing, *defaults, "app");
        FAIL() << "a version 2 archive was applied";
    } catch (const ConfigurationRestoreError& error) {
        EXPECT_EQ(std::string(error.what()), "Unsupported or malformed configuration backup");
        ASSERT_TRUE(error.setAside());
        // Exactly one rejected file exists, it is the one reported, and it keeps the .json
        // extension.
        EXPECT_EQ(rejectedFiles(), std::vector<fs::path>{*error.setAside()});
        EXPECT_EQ(error.setAside()->extension(), ".json");
    }
    EXPECT_EQ(readFileText(routing), routingBefore);
    EXPECT_EQ(defaults->persistentDomain("app"), domainBefore);
    // Setting the archive aside removes it from the pending path.
    EXPECT_FALSE(fs::exists(pending)) << "the next launch is not refused again";
}

TEST_F(ConfigurationRestoreTest, AFolderAtTheRoutingFileIsRefusedBeforeAnyChange) {
    // A folder where routing.json should be is found before any write, so the preference key
    // survives; the archive is still set aside.
    fs::create_directories(routing);
    defaults->set("kept", DefaultsValue(true));
    writeFileText(pending, makeArchive({}).encode());
    try {
        ConfigurationRestore::applyPending(routing, *defaults, "app");
        FAIL() << "applied over a folder";
    } catch (const ConfigurationRestoreError& error) {
        EXPECT_EQ(std::string(error.what()), "The routing destination is not a regular file");
        EXPECT_TRUE(error.setAside());
    }
    EXPECT_TRUE(fs::is_directory(routing));
    EXPECT_TRUE(defaults->boolValue("kept"));
}

TEST_F(ConfigurationRestoreTest, AFailedDeletionOfThePendingFileRollsBothBack) {
    // FileOperations lets the test supply the removal of the pending file, and this removal always
    // throws.
    ConfigurationRestore::FileOperations failingRemoval{
        [](const fs::path&) { throw std::runtime_error("cannot delete the pending file"); }};
    // Runs once with an existing routing file and once without, because rollback must either put
    // the old content back or delete the new file.
    for (const bool hadRouting : {true, false}) {
        SCOPED_TRACE(hadRouting);
        fs::remove(routing);
        if (hadRouting) givePreviousState();
        const std::optional<std::string> routingBefore =
            hadRouting ? std::optional<std::string>(readFileText(routing)) : std::nullopt;
        const auto domainBefore = defaults->persistentDomain("app");
        writeFileText(pending, makeArchive({{"theme", DefaultsValue("noir")}}).encode());

        try {
            ConfigurationRestore::applyPending(routing, *defaults, "app", failingRemoval);
            ADD_FAILURE() << "reported success";
        } catch (const ConfigurationRestoreError& error) {
            EXPECT_EQ(std::string(error.what()), "cannot delete the pending file");
            // The archive itself was usable, so it is not set aside and stays pending for the next
            // start.
            EXPECT_FALSE(error.setAside()) << "kept for a retry";
        }
        if (routingBefore) EXPECT_EQ(readFileText(routing), *routingBefore);
        else EXPECT_FALSE(fs::exists(routing)) << "the new file is deleted when there was none";
        platform::UserDefaults reopened("app", folder.path());
        EXPECT_EQ(reopened.persistentDomain("app"), domainBefore);
        EXPECT_TRUE(fs::exists(pending));
        EXPECT_TRUE(rejectedFiles().empty());
    }
}

// Runs as root too: the size limit stops the write whoever the user is.
TEST_F(ConfigurationRestoreTest, ARoutingWriteThatFailsPutsThePreviousFileBackAndKeepsThePendingOne) {
    // Skips where the test environment cannot fork.
    ZEVRO_SKIP_IF_FORK_UNSUPPORTED();
    writeFileText(routing, "previous");
    defaults->set("kept", DefaultsValue(true));
    ASSERT_TRUE(defaults->synchronize());
    writeFileText(pending, makeArchive({{"theme", DefaultsValue("noir")}}).encode());
    // 99 tells a child that could not set the limit apart from any restore result.
    constexpr int kCannotRun = 99;
    // Child exit codes: 0 means the restore threw without setting the archive aside, 2 means it
    // set it aside, 1 means it reported success.
    const testing_support::ChildEnd end = testing_support::runInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // Room for the small files, not for the restored routing.
        const rlimit limit{4096, 4096};
        // With RLIMIT_FSIZE at 4096 bytes, writes past that size fail. Ignoring SIGXFSZ makes such
        // a write return an error instead of the signal ending the child.
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return kCannotRun;
        try {
            ConfigurationRestore::applyPending(routing, *defaults, "app");
        } catch (const ConfigurationRestoreError& error) {
            return error.setAside() ? 2 : 0;
        }
        return 1;
    });
    ASSERT_NE(end.exitCode, kCannotRun) << "cannot limit the file size";
    // If the child was killed, the failure message shows the signal.
    EXPECT_EQ(end.exitCode, 0) << "signal " << end.signal;
    EXPECT_EQ(readFileText(routing), "previous");
    platform::UserDefaults reopened("app", folder.path());
    // The preferences are back to the domain synchronized before the attempt.
    EXPECT_EQ(reopened.persistentDomain("app"), (DefaultsDictionary{{"kept", DefaultsValue(true)}}));
    EXPECT_TRUE(fs::exists(pending)) << "kept for the next launch";
}

TEST_F(ConfigurationRestoreTest, PreferencesThatCannotBeSavedRollTheRoutingBack) {
    givePreviousState();
    const std::string routingBefore = readFileText(routing);
    writeFileText(folder.path() / "regular-file", "x");
    // A store under a regular file never synchronizes, not even for root.
    platform::UserDefaults unwritable((folder.path() / "regular-file" / "app.json").string());
    writeFileText(pending, makeArchive({}).encode());

    try {
        ConfigurationRestore::applyPending(routing, unwritable, (folder.path() / "regular-file" / "app.json").string());
        FAIL() << "reported success";
    } catch (const ConfigurationRestoreError& error) {
        // The routing was already written when the preferences failed to save, so it is put back
        // and the pending file is kept.
        EXPECT_EQ(std::string(error.what()), "Restored preferences could not be saved");
        EXPECT_EQ(error.error().domain, "FENTO.ConfigurationRestore");
    }
    EXPECT_EQ(readFileText(routing), routingBefore);
    EXPECT_TRUE(fs::exists(pending));
}

// A schedule killed while writing leaves a temporary beside the pending
// file; the next start's look for a pending restore removes it.
TEST_F(ConfigurationRestoreTest, TheNextStartRemovesWhatKilledSchedulesLeft) {
    ZEVRO_SKIP_IF_FORK_UNSUPPORTED();
    givePreviousState();
    // A 240,000-character preference makes the encoded archive large.
    const std::string bytes = makeArchive({{"notes", DefaultsValue(std::string(240'000, 'n'))}}).encode();
    testing_support::killDuringSaveRounds(
        60, 20261221, [&](unsigned) { ConfigurationRestore::schedule(bytes, routing); },
        [&](int round) {
            // Adds an abandoned temporary beside the pending file, on top of whatever the killed
            // schedule left.
            testing_support::plantAbandonedTemporary(pending);
            ConfigurationRestore::applyPending(routing, *defaults, "app");
            // Wherever the kill landed, applyPending leaves neither a pending file nor a
            // temporary.
            EXPECT_FALSE(fs::exists(pending)) << "round " << round;
            EXPECT_EQ(testing_support::leftoverTemporaries(configFolder), std::vector<std::string>{})
                << "round " << round;
        });
}

TEST_F(ConfigurationRestoreTest, ScheduleCopiesTheBytesOwnerOnlyAndCancelRemovesThem) {
    // The trailing spaces show that schedule copies the bytes as given and does not re-encode
    // them.
    const std::string bytes = makeArchive({}).encode() + "   ";
    ConfigurationRestore::schedule(bytes, routing);
    EXPECT_EQ(readFileText(pending), bytes);
    struct stat status {};
    ASSERT_EQ(::stat(pending.c_str(), &status), 0);
    // Only the owner's read and write bits are set.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    ConfigurationRestore::cancel(routing);
    EXPECT_FALSE(fs::exists(pending));
    // Cancelling when nothing is pending throws ConfigurationRestoreError.
    EXPECT_THROW(ConfigurationRestore::cancel(routing), ConfigurationRestoreError);
}

}  // namespace
