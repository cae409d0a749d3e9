/*
 * Exercises the self-check isolation helpers, which keep a run's preference suites and scratch
 * files inside a private run folder and delete only what the run owns. The fixture makes a run
 * folder and a preferences folder inside a temporary folder. Each test then either builds
 * SelfCheckIsolation on those two paths or calls its static helpers. The tests cover sentinels
 * that record a file's existence and modification time, private run-folder creation, suite
 * creation and cleanup, the name rules cleanup obeys, screenshot copying that refuses foreign
 * content, and run-folder removal that leaves link targets alone.
 */
#include "ZevroMonitorApp/SelfCheck/SelfCheckIsolation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "Platform/Defaults/UserDefaults.h"
#include "Support/TemporaryFolder.h"

namespace zevro {
namespace {
namespace fs = std::filesystem;

// Missing parent folders are created first so the stream can open; the temporary stream truncates
// the file and closes it at the end of the statement.
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

class SelfCheckIsolationTest : public ::testing::Test {
protected:
    testing_support::TemporaryFolder folder{"selfcheck-isolation"};
    fs::path run = folder.path() / "run";
    fs::path preferences = folder.path() / "Preferences";
    // Creates both folders before each test so suites and stray files can be written into them.
    void SetUp() override {
        fs::create_directories(run);
        fs::create_directories(preferences);
    }
};

TEST_F(SelfCheckIsolationTest, SentinelTellsExistenceAndModificationTime) {
    // A sentinel on a missing file has neither existence nor a time; once the file is written,
    // both appear.
    const SelfCheckSentinel missing = SelfCheckSentinel::take(folder.path(), "hotkeys.json");
    EXPECT_FALSE(missing.exists);
    EXPECT_FALSE(missing.mtime);
    write(folder.path() / "hotkeys.json", "{}");
    const SelfCheckSentinel present = SelfCheckSentinel::take(folder.path(), "hotkeys.json");
    EXPECT_TRUE(present.exists);
    ASSERT_TRUE(present.mtime);
    // Taking a sentinel only reads the file, so a second take equals the first; moving the write
    // time five seconds forward makes them unequal.
    EXPECT_EQ(SelfCheckSentinel::take(folder.path(), "hotkeys.json"), present) << "reading changes nothing";
    fs::last_write_time(folder.path() / "hotkeys.json", *present.mtime + std::chrono::seconds(5));
    EXPECT_NE(SelfCheckSentinel::take(folder.path(), "hotkeys.json"), present);
    EXPECT_NE(SelfCheckSentinel::take(folder.path(), "hotkeys.json"), missing);
}

TEST_F(SelfCheckIsolationTest, RunFolderIsFreshAndPrivate) {
    // Two calls under the same parent give distinct folders, each with the prefix and created with
    // owner-only permissions 0700.
    const auto first = SelfCheckIsolation::createRunFolder(folder.path() / "tmp");
    const auto second = SelfCheckIsolation::createRunFolder(folder.path() / "tmp");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(first->filename().string().starts_with("zevro_selfcheck_"));
    struct stat info {};
    ASSERT_EQ(::stat(first->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(SelfCheckIsolationTest, SuitesLiveInTheRunFolderAndCleanUpLeavesNothing) {
    SelfCheckIsolation isolation(run, preferences);
    auto theme = isolation.makeSuite("selfcheck.theme");
    theme->set("theme", platform::DefaultsValue(std::string("noir")));
    ASSERT_TRUE(theme->synchronize());
    EXPECT_TRUE(fs::exists(run / "selfcheck.theme.plist"));
    auto again = isolation.makeSuite("selfcheck.theme");
    // makeSuite records every call, so the name appears twice, while suitePaths holds one path
    // because both suites map to the same file in the run folder.
    EXPECT_EQ(isolation.createdSuites(), (std::vector<std::string>{"selfcheck.theme", "selfcheck.theme"}));
    EXPECT_EQ(isolation.suitePaths().size(), 1u);
    EXPECT_EQ(again->stringValue("theme"), "noir") << "both open the same file";
    // A stray file the user-defaults system might leave under the bare name.
    write(preferences / "selfcheck.theme.plist", "{}");
    // The stray copy under preferences keeps the suite from counting as cleaned.
    EXPECT_FALSE(isolation.suiteCleaned("selfcheck.theme"));
    // Cleanup removes the run-folder file and the same-named file under preferences, then lists
    // the suite once in cleanedSuites.
    isolation.cleanupSuite("selfcheck.theme", *theme);
    EXPECT_FALSE(fs::exists(run / "selfcheck.theme.plist"));
    EXPECT_FALSE(fs::exists(preferences / "selfcheck.theme.plist"));
    EXPECT_TRUE(isolation.suiteCleaned("selfcheck.theme"));
    EXPECT_EQ(isolation.cleanedSuites(), (std::vector<std::string>{"selfcheck.theme"}));
    // Reopening the old path finds no value, so cleanup left nothing readable there.
    platform::UserDefaults reopened((run / "selfcheck.theme.plist").string());
    EXPECT_FALSE(reopened.stringValue("theme"));
}

TEST_F(SelfCheckIsolationTest, CleanUpDeletesOnlyOwnNamesAndNeverFollowsLinks) {
    SelfCheckIsolation isolation(run, preferences);
    // Not one of the self-check's names: the user's file stays.
    write(preferences / "com.example.user.plist", "keep");
    // The name alone decides what cleanup touches; this one is not an owned name, so the user's
    // file stays whatever suite object is passed.
    auto foreign = std::make_shared<platform::UserDefaults>((run / "x.plist").string());
    isolation.cleanupSuite("com.example.user", *foreign);
    EXPECT_TRUE(fs::exists(preferences / "com.example.user.plist"));
    // An own name that is a link: the link goes, its target stays.
    write(folder.path() / "elsewhere.txt", "target");
    fs::create_symlink(folder.path() / "elsewhere.txt", preferences / "selfcheck.scene.54.x.plist");
    auto scene = isolation.makeSuite("selfcheck.scene.54.x");
    isolation.cleanupSuite("selfcheck.scene.54.x", *scene);
    // symlink_status inspects the link itself, so this shows the link entry is gone while its
    // target survives.
    EXPECT_FALSE(fs::exists(fs::symlink_status(preferences / "selfcheck.scene.54.x.plist")));
    EXPECT_TRUE(fs::exists(folder.path() / "elsewhere.txt"));
    // A folder under an own name is never removed.
    fs::create_directories(preferences / "selfcheck.dir.plist" / "inner");
    auto dir = isolation.makeSuite("selfcheck.dir");
    isolation.cleanupSuite("selfcheck.dir", *dir);
    // A directory that bears an owned suite name stays in place with its contents.
    EXPECT_TRUE(fs::exists(preferences / "selfcheck.dir.plist" / "inner"));
    // The bare prefix and a name with dots and a slash are rejected, while a dotted name that
    // contains the selfcheck segment further in is accepted.
    EXPECT_FALSE(SelfCheckIsolation::isOwnSuiteName("selfcheck."));
    EXPECT_FALSE(SelfCheckIsolation::isOwnSuiteName("selfcheck.../x"));
    EXPECT_TRUE(SelfCheckIsolation::isOwnSuiteName("local.zevro.monitorapp.selfcheck.1234"));
}

TEST_F(SelfCheckIsolationTest, KeptScreenshotsReplaceOnlyAMissingPathOrAFolderOfScreenshots) {
    const fs::path shots = run / "theme-screenshots";
    write(shots / "theme-dark.png", "new dark");
    write(shots / "theme-noir.png", "new noir");
    std::ostringstream out;

    // A missing destination, even one with a missing parent, is created and filled, and one
    // "copied to" line is written.
    const fs::path fresh = folder.path() / "fresh" / "shots";
    SelfCheckIsolation::keepThemeShots(shots, fresh, out);
    EXPECT_TRUE(fs::exists(fresh / "theme-noir.png"));
    EXPECT_EQ(out.str(), "Theme screenshots copied to: " + fresh.string() + "\n");

    const fs::path old = folder.path() / "old";
    write(old / "theme-retired.png", "old");
    // A destination whose files are all screenshots is replaced as a whole, so the retired shot
    // disappears.
    SelfCheckIsolation::keepThemeShots(shots, old, out);
    EXPECT_FALSE(fs::exists(old / "theme-retired.png")) << "old content replaced";
    EXPECT_TRUE(fs::exists(old / "theme-dark.png"));

    const fs::path mixed = folder.path() / "mixed";
    write(mixed / "theme-dark.png", "old");
    write(mixed / "notes.txt", "mine");
    out.str("");
    // One non-screenshot file makes the folder foreign: nothing is copied, the old shot keeps its
    // content, and a "not copied" line is written.
    SelfCheckIsolation::keepThemeShots(shots, mixed, out);
    EXPECT_TRUE(fs::exists(mixed / "notes.txt"));
    std::ifstream kept(mixed / "theme-dark.png");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "old");
    EXPECT_TRUE(out.str().starts_with("Theme screenshots not copied: ")) << out.str();

    const fs::path file = folder.path() / "a-file";
    write(file, "mine");
    // A regular file at the destination is left as a file.
    SelfCheckIsolation::keepThemeShots(shots, file, out);
    EXPECT_TRUE(fs::is_regular_file(file));

    const fs::path link = folder.path() / "link";
    fs::create_symlink(old, link);
    // Neither the link nor the folder it points to changes, so the old folder still holds its
    // earlier copy.
    SelfCheckIsolation::keepThemeShots(shots, link, out);
    EXPECT_TRUE(fs::is_symlink(link)) << "a link is never followed nor replaced";
    EXPECT_TRUE(fs::exists(old / "theme-dark.png"));
}

TEST_F(SelfCheckIsolationTest, RemovingTheRunFolderLeavesLinkTargetsAlone) {
    write(folder.path() / "outside" / "keep.txt", "keep");
    fs::create_directory_symlink(folder.path() / "outside", run / "link");
    write(run / "routing.json", "{}");
    // Removal deletes the link entry inside the run folder but not the folder it points to, so the
    // outside file remains.
    SelfCheckIsolation(run, preferences).removeRunFolder();
    EXPECT_FALSE(fs::exists(run));
    EXPECT_TRUE(fs::exists(folder.path() / "outside" / "keep.txt"));
}

}  // namespace
}  // namespace zevro
