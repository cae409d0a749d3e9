/*
 * Checks SceneStore, which keeps each scene as a JSON file in one folder and records the current
 * scene name in current.txt. Each fixture gets its own temporary root. New scenes go to a file
 * named from a hash of the trimmed, normalised name, while files of other names are found by the
 * name they contain. The tests cover refusing bad names without writing, rename and remove
 * carrying the current marker, collapsing duplicate files on save, skipping unreadable or odd
 * entries, and keeping the old bytes when a save fails.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"
#include "Support/FileText.h"
#include "ZevroMonitorApp/Support/SceneFixtures.h"
#include "Support/TemporaryFolder.h"
#include "Support/Unprivileged.h"
#include "ZevroMonitorApp/Scenes/SceneStore.h"

using namespace zevro;
namespace fs = std::filesystem;
using testing_support::makeScene;
using testing_support::readFileText;
using testing_support::writeFileText;

namespace {

// Two byte spellings of one visible name that the store treats as the same scene.
const std::string kComposedCafe = "Caf\xC3\xA9";
const std::string kDecomposedCafe = "Cafe\xCC\x81";

class SceneStoreTest : public ::testing::Test {
protected:
    testing_support::TemporaryFolder root{"zevro-scenes"};
    const fs::path folder = root.path() / "config" / "scenes";
    // Members initialise in declaration order, so root and folder exist before the store is built
    // from folder.
    SceneStore store{folder};

    // A set, so the result does not depend on directory iteration order.
    std::set<std::string> fileNames() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
        return names;
    }
    // Full paths of everything below the root, used to prove that a refused call wrote nothing
    // anywhere.
    std::set<std::string> everythingUnderRoot() const {
        std::set<std::string> paths;
        for (const auto& entry : fs::recursive_directory_iterator(root.path())) paths.insert(entry.path().string());
        return paths;
    }
    // A scene file as an older version or a person would have written it.
    void writeSceneFile(const std::string& fileName, const Scene& scene) const {
        // Writes the file directly, bypassing the store, so the test picks the file name and the
        // store must find the scene by its content.
        writeFileText(folder / fileName, nlohmann::json(scene).dump(2));
    }
    std::string textOf(const std::string& fileName) const { return readFileText(folder / fileName); }
};

// Returns the code of the SceneStoreError that body throws. If nothing is thrown, it records a
// failure and returns nameAlreadyExists so the caller's comparison still runs. Other exception
// types pass through uncaught.
SceneStoreError::Code codeOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const SceneStoreError& error) {
        return error.code();
    }
    ADD_FAILURE() << "no SceneStoreError";
    return SceneStoreError::Code::nameAlreadyExists;
}

TEST_F(SceneStoreTest, NewSceneIsOneHashNamedFileThatLoadsBackEqual) {
    const Scene night = makeScene("Night", -17.5f);
    store.save(night);
    // The first 16 bytes of SHA-256("Night"), computed independently.
    EXPECT_EQ(fileNames(), std::set<std::string>{"4e9f8db8242b57e72e00bab464a2f416.json"});
    EXPECT_EQ(store.load("Night"), night);
    EXPECT_EQ(store.list(), std::vector<std::string>{"Night"});

    const nlohmann::json written = nlohmann::json::parse(textOf("4e9f8db8242b57e72e00bab464a2f416.json"));
    // savedAt is written as an ISO UTC string.
    EXPECT_EQ(written["savedAt"], "2026-09-03T12:00:00Z");
    EXPECT_EQ(written["volumeDB"], -17.5);
    // A two-space indent with sorted keys puts "layoutName" on its own indented line.
    EXPECT_NE(textOf("4e9f8db8242b57e72e00bab464a2f416.json").find("\n  \"layoutName\""), std::string::npos)
        << "indented, keys sorted";
}

TEST_F(SceneStoreTest, ComposedAndDecomposedNamesAreOneScene) {
    store.save(makeScene(kComposedCafe, -30.0f));
    // Surrounding whitespace is trimmed and the spelling normalised before hashing, so both saves
    // reach one file and the second replaces the first.
    store.save(makeScene("  " + kDecomposedCafe + "\n", -10.0f));
    EXPECT_EQ(fileNames(), std::set<std::string>{"73473dcc12b763085904a5279d048c4d.json"});
    EXPECT_EQ(store.list(), std::vector<std::string>{kComposedCafe});
    const Scene loaded = store.load(kDecomposedCafe);
    EXPECT_EQ(loaded.volumeDB, -10.0f) << "the second save wins";
    EXPECT_EQ(loaded.name, kComposedCafe) << "stored normalised";
}

TEST_F(SceneStoreTest, NamesThatOnlyLookAlikeAreDistinctScenes) {
    // Case, accents, emoji and non-Latin scripts all keep names apart: seven names give seven
    // files.
    const std::vector<std::string> names{"Mix", "mix", "MIX", "M\xC3\xAFx", "Mix \xF0\x9F\x8E\xA7", "\xE7\x99\xBD\xE5\xA4\xA9",
                                         "\xE5\xA4\x9C\xE6\x99\x9A"};
    for (std::size_t i = 0; i < names.size(); ++i) store.save(makeScene(names[i], -static_cast<float>(i)));
    EXPECT_EQ(fileNames().size(), names.size());
    EXPECT_EQ(store.list().size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(store.load(names[i]).volumeDB, -static_cast<float>(i)) << names[i];
}

TEST_F(SceneStoreTest, ListIsInFileBrowserOrder) {
    for (const char* name : {"Scene 10", "Beta", "Scene 2", "alpha"}) store.save(makeScene(name));
    // Order ignores case and compares digit runs as numbers, so "alpha" precedes "Beta" and "Scene
    // 2" precedes "Scene 10".
    EXPECT_EQ(store.list(), (std::vector<std::string>{"alpha", "Beta", "Scene 2", "Scene 10"}));
}

TEST_F(SceneStoreTest, InvalidNamesAreRefusedAndNothingIsWritten) {
    store.save(makeScene("Night"));
    const std::set<std::string> before = everythingUnderRoot();
    // The length argument keeps the embedded NUL, which the const char* constructor would stop at.
    // The list covers separators, NUL, dot names (even padded), empty or blank names and a path
    // escape.
    const std::string names[] = {"foo/bar", "a:b", std::string("a\0b", 3), ".", "..", " .. ", "", "   \n", "../escape"};
    for (const std::string& name : names) {
        EXPECT_EQ(codeOf([&] { store.save(makeScene(name)); }), SceneStoreError::Code::invalidName) << name;
        EXPECT_EQ(codeOf([&] { store.rename("Night", name); }), SceneStoreError::Code::invalidName) << name;
    }
    // Not one file or folder under the root changed, for save or rename.
    EXPECT_EQ(everythingUnderRoot(), before);
    EXPECT_EQ(store.list(), std::vector<std::string>{"Night"});
}

TEST_F(SceneStoreTest, RenameOntoAnExistingNameIsRefusedAndChangesNothing) {
    store.save(makeScene("Day", -1.0f));
    store.save(makeScene("Night", -2.0f));
    store.setCurrentName("Night");
    const std::set<std::string> before = fileNames();
    try {
        // " Day " trims to the existing "Day", and the error carries that trimmed name.
        store.rename("Night", " Day ");
        FAIL() << "renamed onto an existing scene";
    } catch (const SceneStoreError& error) {
        EXPECT_EQ(error, SceneStoreError::nameAlreadyExists("Day"));
    }
    EXPECT_EQ(fileNames(), before);
    EXPECT_EQ(store.load("Day").volumeDB, -1.0f);
    EXPECT_EQ(store.load("Night").volumeDB, -2.0f);
    EXPECT_EQ(store.currentName(), "Night");
}

TEST_F(SceneStoreTest, RenameMovesTheSceneAndTheCurrentMarker) {
    store.save(makeScene("Mix", -3.0f));
    store.setCurrentName("Mix");
    // A case-only change gives a new hash, so the old file goes and only the new file and the
    // marker remain.
    store.rename("Mix", "mix");  // case only: an ordinary rename
    EXPECT_EQ(store.list(), std::vector<std::string>{"mix"});
    EXPECT_EQ(store.load("mix").volumeDB, -3.0f);
    EXPECT_EQ(store.load("mix").name, "mix");
    EXPECT_EQ(fileNames(), (std::set<std::string>{SceneStore::filename("mix"), "current.txt"}));
    EXPECT_EQ(store.currentName(), "mix");
    // The marker file holds the name plus a newline.
    EXPECT_EQ(readFileText(folder / "current.txt"), "mix\n");

    EXPECT_THROW(store.rename("Absent", "Other"), SceneNotFoundError);
    store.remove("mix");
    // Removing the current scene clears the marker and deletes current.txt.
    EXPECT_EQ(store.currentName(), std::nullopt);
    EXPECT_FALSE(fs::exists(folder / "current.txt"));
    EXPECT_NO_THROW(store.remove("mix")) << "a name without files is no error";
}

TEST_F(SceneStoreTest, CurrentNameIsStoredTrimmedAndComposed) {
    store.save(makeScene(kComposedCafe));
    // setCurrentName trims and normalises, so it matches the listed composed name, and a blank
    // name clears the marker.
    store.setCurrentName(" \t" + kDecomposedCafe + " \n");
    EXPECT_EQ(store.currentName(), store.list().front());
    store.setCurrentName("   ");
    EXPECT_EQ(store.currentName(), std::nullopt);
    // A marker that is blank or whose bytes the store cannot use reads as no current name.
    for (const char* unusable : {"\n \n", "Caf\xE9\n"}) {
        writeFileText(folder / "current.txt", unusable);
        EXPECT_EQ(store.currentName(), std::nullopt) << unusable;
    }
}

TEST_F(SceneStoreTest, FilesWrittenUnderOtherNamesAreFoundUpdatedAndCollapsed) {
    // The earlier slug naming, and a copy made by hand.
    writeSceneFile(SceneStore::slug("My Mix!") + ".json", makeScene("My Mix", -5.0f));
    writeSceneFile("Day.json", makeScene(" Day ", -6.0f));
    writeSceneFile("b-copy.json", makeScene("Dup", -7.0f));
    writeSceneFile("a-copy.json", makeScene("Dup", -8.0f));
    writeFileText(folder / "broken.json", "{ not a scene");
    // Listing goes by the name inside each file. The undecodable file is skipped, and the two
    // "Dup" files list once.
    EXPECT_EQ(store.list(), (std::vector<std::string>{"Day", "Dup", "My Mix"}));

    store.save(makeScene("My Mix", -9.0f));
    // Saving an existing scene rewrites the file it already lives in, not the hash-named path.
    EXPECT_TRUE(fileNames().count("My Mix.json")) << "the scene keeps its older file";
    EXPECT_EQ(store.load("My Mix").volumeDB, -9.0f);

    // Of two files holding one name, the one whose file name sorts first is read.
    EXPECT_EQ(store.load("Dup").volumeDB, -8.0f) << "the file name that sorts first is preferred";
    // Saving writes into the preferred file and deletes the other copies of that name.
    store.save(makeScene("Dup", -1.0f));
    EXPECT_TRUE(fileNames().count("a-copy.json"));
    EXPECT_FALSE(fileNames().count("b-copy.json")) << "duplicates collapse into one";

    // " Day " was stored trimmed, so "Day" finds and rewrites Day.json.
    store.save(makeScene("Day", -2.0f));
    EXPECT_EQ(store.load("Day").volumeDB, -2.0f);
    EXPECT_EQ(fileNames(), (std::set<std::string>{"Day.json", "My Mix.json", "a-copy.json", "broken.json"}));

    writeSceneFile("z-copy.json", makeScene("Dup", -4.0f));
    // Remove deletes every file holding the name, including the copy added just before.
    store.remove("Dup");
    EXPECT_FALSE(fileNames().count("a-copy.json"));
    EXPECT_FALSE(fileNames().count("z-copy.json"));
    EXPECT_EQ(textOf("broken.json"), "{ not a scene") << "an undecodable file is never touched";
}

// Names with a slash or colon are refused for new scenes, but a legacy file holding one is still
// listed, saved in place and renamed to a hash-named file. The root's direct entries are compared
// to show that nothing was written outside the folder.
TEST_F(SceneStoreTest, LegacyNamesWithSlashOrColonStayManageableInsideTheFolder) {
    writeSceneFile("legacy.json", makeScene("A/B: live", -5.0f));
    const std::set<std::string> outside = [&] {
        std::set<std::string> paths;
        for (const auto& entry : fs::directory_iterator(root.path())) paths.insert(entry.path().string());
        return paths;
    }();
    EXPECT_EQ(store.list(), std::vector<std::string>{"A/B: live"});
    store.save(makeScene("A/B: live", -6.0f));
    EXPECT_EQ(fileNames(), std::set<std::string>{"legacy.json"});
    EXPECT_EQ(store.load("A/B: live").volumeDB, -6.0f);
    store.rename("A/B: live", "Live");
    EXPECT_EQ(fileNames(), std::set<std::string>{SceneStore::filename("Live")});
    EXPECT_EQ(store.load("Live").volumeDB, -6.0f);
    store.remove("Live");
    EXPECT_TRUE(fileNames().empty());
    std::set<std::string> after;
    for (const auto& entry : fs::directory_iterator(root.path())) after.insert(entry.path().string());
    EXPECT_EQ(after, outside);
}

TEST_F(SceneStoreTest, ReadingRulesForMissingAndMistypedKeys) {
    // Only name and routing are present, so every other field must take its default.
    nlohmann::json minimal{{"name", "Bare"}, {"routing", nlohmann::json(makeScene("x").routing)}};
    writeFileText(folder / "bare.json", minimal.dump());
    const auto before = std::chrono::system_clock::now();
    const Scene bare = store.load("Bare");
    const auto after = std::chrono::system_clock::now();
    EXPECT_EQ(bare.lufsPlatform, "EBU R128");
    EXPECT_TRUE(bare.lufsMeterOn);
    EXPECT_EQ(bare.layoutName, "7.1.4");
    EXPECT_EQ(bare.volumeDB, -20.0f);
    EXPECT_EQ(bare.main, MainSectionState{});
    EXPECT_GE(bare.savedAt, before);
    // A missing savedAt becomes the load time, bracketed by the two clock readings.
    EXPECT_LE(bare.savedAt, after);

    nlohmann::json numericDate = minimal;
    numericDate["name"] = "Numeric";
    // A numeric savedAt makes the file no scene: it is not listed and loading it reports not
    // found.
    numericDate["savedAt"] = 1788782400;
    writeFileText(folder / "numeric.json", numericDate.dump());
    // A year the clock cannot hold is no date, never a wrapped one.
    nlohmann::json farDate = minimal;
    farDate["name"] = "Far";
    // A date beyond the clock's range is rejected rather than wrapped.
    farDate["savedAt"] = "2263-01-01T00:00:00Z";
    writeFileText(folder / "far.json", farDate.dump());
    // Without routing the file is no scene.
    nlohmann::json noRouting{{"name", "Hollow"}};
    writeFileText(folder / "hollow.json", noRouting.dump());
    EXPECT_EQ(store.list(), std::vector<std::string>{"Bare"});
    EXPECT_THROW(store.load("Numeric"), SceneNotFoundError);
    EXPECT_THROW(store.load("Far"), SceneNotFoundError);
    try {
        // The leading space stays in the message, since the error repeats the caller's text;
        // domain and code stay fixed.
        store.load(" Hollow");
        FAIL();
    } catch (const SceneNotFoundError& error) {
        EXPECT_EQ(error.error().domain, "SceneStore");
        EXPECT_EQ(error.error().code, 404);
        EXPECT_EQ(error.error().localizedDescription, "Scene not found:  Hollow") << "the name as the caller gave it";
    }
}

TEST_F(SceneStoreTest, FifosFoldersAndHugeFilesAreNoScenesAndDoNotHang) {
    store.save(makeScene("Night"));
    // Opening a FIFO for reading could block, so listing must skip it along with a folder and an
    // oversized file, all named .json.
    ASSERT_EQ(::mkfifo((folder / "pipe.json").c_str(), 0644), 0);
    fs::create_directories(folder / "folder.json");
    {
        // Sparse: the size says too large before anything is read.
        const fs::path huge = folder / "huge.json";
        writeFileText(huge, "");
        // resize_file gives a sparse file, so the store can refuse it by size before reading any
        // of it.
        fs::resize_file(huge, SceneStore::kMaximumSceneFileBytes + 1);
    }
    EXPECT_EQ(store.list(), std::vector<std::string>{"Night"});
    store.save(makeScene("Night", -3.0f));
    EXPECT_EQ(store.load("Night").volumeDB, -3.0f);
    EXPECT_TRUE(fs::is_fifo(folder / "pipe.json"));
}

TEST_F(SceneStoreTest, ANewSceneNeverReplacesAForeignFileAtItsPath) {
    // The hash path already holds text that is no scene, so saving a new "Night" throws rather
    // than overwrite it and leaves no temporary file.
    writeFileText(folder / SceneStore::filename("Night"), "foreign");
    EXPECT_THROW(store.save(makeScene("Night")), std::system_error);
    EXPECT_EQ(textOf(SceneStore::filename("Night")), "foreign");
    EXPECT_EQ(fileNames(), std::set<std::string>{SceneStore::filename("Night")}) << "no temporary file is left";
}

TEST_F(SceneStoreTest, ASceneThatCannotBeEncodedIsNotSaved) {
    store.save(makeScene("Night", -3.0f));
    const std::string before = textOf(SceneStore::filename("Night"));
    Scene broken = makeScene("Night");
    // NaN cannot be encoded, so both saves fail with JsonShapeError before any file is touched,
    // for an existing name and for a new one.
    broken.volumeDB = std::numeric_limits<float>::quiet_NaN();
    EXPECT_THROW(store.save(broken), platform::JsonShapeError);
    broken.name = "Fresh";
    EXPECT_THROW(store.save(broken), platform::JsonShapeError);
    EXPECT_EQ(textOf(SceneStore::filename("Night")), before);
    EXPECT_EQ(fileNames(), std::set<std::string>{SceneStore::filename("Night")});
}

TEST_F(SceneStoreTest, AFailedWriteThrowsAndKeepsThePreviousBytes) {
    store.save(makeScene("Night", -3.0f));
    const fs::path file = folder / SceneStore::filename("Night");
    const std::string before = readFileText(file);
    // A read-only folder makes the replacing write fail. The permission is restored right after
    // the attempt, before the checks.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    const bool held = testing_support::runWithFilePermissions([&] {
        try {
            SceneStore(folder).save(makeScene("Night", -4.0f));
        } catch (const std::exception&) {
            return true;
        }
        return false;
    });
    ::chmod(folder.c_str(), 0755);
    EXPECT_TRUE(held) << "saving into a read-only folder must throw";
    EXPECT_EQ(readFileText(file), before);
    EXPECT_EQ(fileNames(), std::set<std::string>{SceneStore::filename("Night")});
}

TEST(SceneStoreNames, SlugKeepsAsciiLettersDigitsDashUnderscoreAndSpaces) {
    // Only ASCII letters, digits, dash, underscore and inner spaces survive. Punctuation and
    // non-ASCII bytes are dropped and the ends trimmed, so an all non-ASCII name gives an empty
    // slug.
    EXPECT_EQ(SceneStore::slug("  My Mix! (v2)_final-\xC3\xA9 "), "My Mix v2_final-");
    EXPECT_EQ(SceneStore::slug("\xE7\x99\xBD\xE5\xA4\xA9"), "");
    EXPECT_EQ(SceneStore::filename("Night").size(), 37u);
}

}  // namespace
