/*
 * Tests RendererProfileStore, which keeps renderer profiles in a JSON file. The two factory
 * profiles, direct and split LFE, always come first, and user profiles follow in file order. Each
 * test points a store at a file in a temporary folder and calls save, rename, deleteProfile or
 * resetToDolbyDefault. It then checks the name list, the stored profiles and the file text. The
 * tests also cover decode failures that fall back to the factory profiles, writes refused for
 * non-finite gains, an undecodable file set aside, a directory in the file's place, the file's
 * location under a configuration override, and RoutingEngine::resolvedProfile's fallback to the
 * direct profile.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/SystemLog.h"
#include "Platform/Paths/Paths.h"
#include "ZevroMonitorApp/Model/ConfigDirectoryOverride.h"
#include "ZevroMonitorApp/Planners/RendererProfileStore.h"
#include "ZevroMonitorApp/Planners/RoutingEngine.h"
#include "Support/FileText.h"
#include "Support/TemporaryFolder.h"

using namespace zevro;
using namespace zevro::testing_support;
namespace fs = std::filesystem;

namespace {

// The JSON cases spell these names literally, and the loading test expects those entries to be
// taken as the factory profiles.
const std::string kDirect(RendererProfileStore::defaultFactoryName);
const std::string kSplit(RendererProfileStore::splitFactoryName);

// A user profile with a single override of -4.5 under Stereo|C and Stereo|L; the LFE mode defaults
// to split.
RendererProfile user(std::string name, LFEMode mode = LFEMode::split) {
    return RendererProfile{std::move(name), false, mode, {{"Stereo|C", {{"Stereo|L", -4.5f}}}}};
}

// Each instance gets its own temporary folder; the file exists only after write or a successful
// save.
struct StoreFolder {
    TemporaryFolder folder{"profiles"};
    fs::path file = folder.path() / "renderer-profiles.json";

    void write(const std::string& text) const { writeFileText(file, text); }
    std::string text() const { return readFileText(file); }
    // Sorted, so listings compare the same whatever order the directory yields.
    std::vector<fs::path> files() const {
        std::vector<fs::path> result;
        for (const auto& entry : fs::directory_iterator(folder.path())) result.push_back(entry.path().filename());
        std::sort(result.begin(), result.end());
        return result;
    }
};

}  // namespace

TEST(RendererProfileStore, LoadingPutsTheFactoryProfilesFirst) {
    struct Case {
        const char* name;
        std::optional<std::string> file;
        std::vector<std::string> names;
    };
    // Any decode failure (unknown LFE mode, non-array, missing name, bad JSON) drops every user
    // profile, not only the bad entry. Factory names found in the file are moved to the front, and
    // user order is kept.
    const Case cases[] = {
        {"no file", std::nullopt, {kDirect, kSplit}},
        {"one user profile", R"([{"name": "Mine", "lfeMode": "direct"}])", {kDirect, kSplit, "Mine"}},
        {"factory names in the wrong order",
         R"([{"name": "A"}, {"name": "Dolby Split LFE"}, {"name": "B"}, {"name": "Dolby Direct LFE"}, {"name": "C"}])",
         {kDirect, kSplit, "A", "B", "C"}},
        {"an unknown LFE mode spoils the whole file", R"([{"name": "A"}, {"name": "B", "lfeMode": "both"}])",
         {kDirect, kSplit}},
        {"not an array", R"({"name": "A"})", {kDirect, kSplit}},
        {"a profile without a name", R"([{"lfeMode": "split"}])", {kDirect, kSplit}},
        {"no JSON", "[{", {kDirect, kSplit}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFolder folder;
        if (c.file) folder.write(*c.file);
        RendererProfileStore store(folder.file);
        EXPECT_EQ(store.names(), c.names);
        // Reading never touches the file.
        EXPECT_EQ(folder.text(), c.file.value_or(""));
    }
}

TEST(RendererProfileStore, MissingKeysTakeTheirDefaults) {
    StoreFolder folder;
    folder.write(R"([{"name": "Plain"}, {"name": "Dolby Direct LFE", "isFactory": true, "lfeMode": "direct"}])");
    RendererProfileStore store(folder.file);
    // Missing keys default to non-factory, split LFE and no overrides. Lookup is case-sensitive,
    // so "plain" finds nothing.
    EXPECT_EQ(store.profile("Plain"), (RendererProfile{"Plain", false, LFEMode::split, {}}));
    // A stored factory profile is kept as stored; only the missing one is added.
    EXPECT_EQ(store.profile(kDirect), RendererProfileStore::factoryDirect());
    EXPECT_EQ(store.profile(kSplit), RendererProfileStore::factorySplit());
    EXPECT_EQ(store.profile("plain"), std::nullopt);
}

TEST(RendererProfileStore, FactoryProfilesCannotBeChangedRenamedOrDeleted) {
    StoreFolder folder;
    RendererProfileStore store(folder.file);
    // Saving a factory profile with any change, whether to gains or to the LFE mode, fails without
    // creating the file. Saving it unchanged succeeds and writes the file.
    RendererProfile changed = RendererProfileStore::factoryDirect();
    changed.overrides["Stereo|L"]["Stereo|R"] = -6;
    EXPECT_FALSE(store.save(changed));
    changed = RendererProfileStore::factoryDirect();
    changed.lfeMode = LFEMode::split;
    EXPECT_FALSE(store.save(changed));
    EXPECT_FALSE(fs::exists(folder.file));

    EXPECT_TRUE(store.save(RendererProfileStore::factoryDirect()));
    EXPECT_TRUE(fs::exists(folder.file));
    EXPECT_FALSE(store.rename(kDirect, "Other"));
    // Renaming a factory profile fails even to its own name, while a user profile may do so.
    EXPECT_FALSE(store.rename(kSplit, kSplit));
    EXPECT_FALSE(store.deleteProfile(kSplit));
    EXPECT_FALSE(store.deleteProfile("nobody"));
    EXPECT_FALSE(store.rename("nobody", "x"));
    EXPECT_FALSE(store.resetToDolbyDefault("nobody"));
    // Reset succeeds on a factory profile and leaves the name list as it was.
    EXPECT_TRUE(store.resetToDolbyDefault(kSplit));
    EXPECT_EQ(store.names(), (std::vector<std::string>{kDirect, kSplit}));
}

TEST(RendererProfileStore, TheFactoryMarkFollowsTheNameAndCannotBeSavedAway) {
    StoreFolder folder;
    RendererProfileStore store(folder.file);
    // Demoting a factory profile would let it be renamed and deleted.
    RendererProfile demoted = RendererProfileStore::factoryDirect();
    demoted.isFactory = false;
    EXPECT_FALSE(store.save(demoted));
    EXPECT_EQ(store.profile(kDirect), RendererProfileStore::factoryDirect());
    EXPECT_FALSE(store.rename(kDirect, "Mine"));
    EXPECT_FALSE(store.deleteProfile(kDirect));

    // A user profile cannot make itself a factory one, nor take a factory name.
    RendererProfile promoted = user("Mine");
    promoted.isFactory = true;
    // Saving succeeds, but the stored copy is non-factory whatever the flag said.
    EXPECT_TRUE(store.save(promoted));
    EXPECT_FALSE(store.profile("Mine")->isFactory);
    EXPECT_FALSE(store.rename("Mine", kSplit));
    EXPECT_TRUE(store.rename("Mine", "Ours"));
    EXPECT_TRUE(store.deleteProfile("Ours"));

    // A file that lost the mark (written by an earlier build) still holds a factory profile.
    folder.write(R"([{"name": "Dolby Split LFE", "isFactory": false, "lfeMode": "split"}])");
    RendererProfileStore reread(folder.file);
    EXPECT_EQ(reread.profile(kSplit), RendererProfileStore::factorySplit());
    EXPECT_FALSE(reread.deleteProfile(kSplit));
    EXPECT_EQ(reread.names(), (std::vector<std::string>{kDirect, kSplit}));
}

TEST(RendererProfileStore, UserProfilesChangeAndEveryChangeIsWritten) {
    StoreFolder folder;
    {
        // The inner scope ends this store before the reread, so the reread sees only what reached
        // the disk.
        RendererProfileStore store(folder.file);
        EXPECT_TRUE(store.save(user("A")));
        EXPECT_TRUE(store.save(user("B", LFEMode::direct)));
        RendererProfile replaced = user("A");
        replaced.overrides.clear();
        EXPECT_TRUE(store.save(replaced));
        EXPECT_FALSE(store.rename("A", kSplit));
        // Renaming onto another user profile's name fails.
        EXPECT_FALSE(store.rename("A", "B"));
        EXPECT_TRUE(store.rename("B", "C"));
        EXPECT_EQ(store.names(), (std::vector<std::string>{kDirect, kSplit, "A", "C"}));
        // C was B, saved with direct mode and one override. After the reset it keeps direct mode
        // with empty overrides, as the reread shows.
        EXPECT_TRUE(store.resetToDolbyDefault("C"));
        EXPECT_TRUE(store.deleteProfile("A"));
    }
    RendererProfileStore reread(folder.file);
    EXPECT_EQ(reread.profiles(), (std::vector<RendererProfile>{RendererProfileStore::factoryDirect(),
                                                               RendererProfileStore::factorySplit(),
                                                               {"C", false, LFEMode::direct, {}}}));
    // Pretty-printed, keys sorted, every key written.
    const auto document = nlohmann::json::parse(folder.text());
    // Compact dump with keys sorted; every key is written, even an empty overrides map.
    EXPECT_EQ(document[2].dump(), R"({"isFactory":false,"lfeMode":"direct","name":"C","overrides":{}})");
    EXPECT_NE(folder.text().find("\n  {\n    \"isFactory\": true,"), std::string::npos);
}

TEST(RendererProfileStore, RenamingToItsOwnNameSucceedsWithoutWriting) {
    StoreFolder folder;
    folder.write(R"([{"name": "Mine"}])");
    RendererProfileStore store(folder.file);
    // Succeeds and leaves the hand-written file text byte for byte.
    EXPECT_TRUE(store.rename("Mine", "Mine"));
    EXPECT_EQ(folder.text(), R"([{"name": "Mine"}])");
}

TEST(RendererProfileStore, NonFiniteOverrideFailsTheWriteBeforeAnythingIsWritten) {
    StoreFolder folder;
    RendererProfileStore store(folder.file);
    ASSERT_TRUE(store.save(user("Kept")));
    const std::string before = folder.text();

    RendererProfile broken = user("Broken");
    broken.overrides["Stereo|C"]["Stereo|R"] = std::nanf("");
    platform::ScopedSystemLogCapture log;
    EXPECT_FALSE(store.save(broken));
    ASSERT_EQ(log.lines().size(), 1u);
    // The single log line starts with the store name, the file path and ": ".
    EXPECT_TRUE(log.lines()[0].starts_with("RendererProfileStore: failed to write " + folder.file.string() + ": "));
    // The file keeps every profile; memory keeps the change until it is mended.
    EXPECT_EQ(folder.text(), before);
    // No temporary file is left beside the JSON file.
    EXPECT_EQ(folder.files(), std::vector<fs::path>{"renderer-profiles.json"});
    EXPECT_TRUE(store.profile("Broken"));
    // The rename fails to write but still takes effect in memory, as the final name list shows
    // with "Still kept".
    EXPECT_FALSE(store.rename("Kept", "Still kept"));

    // Negative infinity fails too, while a finite -300 passes. That save then writes every pending
    // change, including the rename.
    broken.overrides["Stereo|C"]["Stereo|R"] = -INFINITY;
    EXPECT_FALSE(store.save(broken));
    broken.overrides["Stereo|C"]["Stereo|R"] = -300;
    EXPECT_TRUE(store.save(broken));
    EXPECT_EQ(RendererProfileStore(folder.file).names(),
              (std::vector<std::string>{kDirect, kSplit, "Still kept", "Broken"}));
}

// Loading leaves the bad text in place. The first save moves it to another file in the same
// folder, under a name the test does not check, and writes a fresh list.
TEST(RendererProfileStore, UndecodableFileIsSetAsideBeforeTheFirstWrite) {
    StoreFolder folder;
    folder.write("not json");
    RendererProfileStore store(folder.file);
    EXPECT_EQ(folder.text(), "not json");
    ASSERT_TRUE(store.save(user("New")));
    auto files = folder.files();
    ASSERT_EQ(files.size(), 2u);
    std::erase(files, fs::path("renderer-profiles.json"));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(readFileText(folder.folder.path() / files[0]), "not json");
    EXPECT_EQ(RendererProfileStore(folder.file).names(), (std::vector<std::string>{kDirect, kSplit, "New"}));
}

TEST(RendererProfileStore, UnreadableFileIsNeverWrittenOver) {
    StoreFolder folder;
    // A directory at the file path loads as the factory profiles only. Saving then fails with one
    // log line, and the directory stays.
    fs::create_directories(folder.file);  // a folder where the file should be
    RendererProfileStore store(folder.file);
    EXPECT_EQ(store.names(), (std::vector<std::string>{kDirect, kSplit}));
    platform::ScopedSystemLogCapture log;
    EXPECT_FALSE(store.save(user("New")));
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(fs::is_directory(folder.file));
}

TEST(RendererProfileStore, FileLivesInTheConfigurationFolder) {
    TemporaryFolder root("profiles-root");
    platform::ScopedIsolatedPaths paths(root.path());
    const fs::path standard = platform::Paths::applicationSupport() / "FENTO Rovoruv" / "renderer-profiles.json";
    EXPECT_EQ(RendererProfileStore::fileURL(), standard);

    // While the override is set, fileURL points into it and saves land there. Clearing it
    // afterwards leaves the standard path unwritten.
    ConfigDirectoryOverride::set(root.path() / "isolated");
    const fs::path isolated = root.path() / "isolated" / "renderer-profiles.json";
    EXPECT_EQ(RendererProfileStore::fileURL(), isolated);
    {
        RendererProfileStore store(RendererProfileStore::fileURL());
        EXPECT_TRUE(store.save(user("Here")));
    }
    ConfigDirectoryOverride::set(std::nullopt);
    EXPECT_TRUE(fs::exists(isolated));
    EXPECT_FALSE(fs::exists(standard));
}

// An exact name comes from the map. A missing name falls back to the map's direct entry, even a
// customised non-factory one. Without that entry, or with an empty map even for the split name,
// the built-in factory direct profile is returned.
TEST(RendererProfileStore, ResolvedProfileFallsBackToDirect) {
    const RendererProfile mine = user("Mine");
    RendererProfile customDirect = RendererProfileStore::factoryDirect();
    customDirect.isFactory = false;
    const RoutingEngine::Profiles withDirect{{"Mine", mine}, {kDirect, customDirect}};
    const RoutingEngine::Profiles empty;
    const RoutingEngine::Profiles onlyMine{{"Mine", mine}};
    EXPECT_EQ(RoutingEngine::resolvedProfile("Mine", &withDirect), mine);
    EXPECT_EQ(RoutingEngine::resolvedProfile("Gone", &withDirect), customDirect);
    EXPECT_EQ(RoutingEngine::resolvedProfile("Gone", &onlyMine), RendererProfileStore::factoryDirect());
    EXPECT_EQ(RoutingEngine::resolvedProfile(kSplit, &empty), RendererProfileStore::factoryDirect());
    // Without a map the shared store answers (here an isolated, empty one).
    TemporaryFolder root("profiles-shared");
    platform::ScopedIsolatedPaths paths(root.path());
    // A null map asks the shared store, here isolated by the scoped paths, so it holds only the
    // factory profiles.
    EXPECT_EQ(RoutingEngine::resolvedProfile("Gone", nullptr), RendererProfileStore::shared().profile(kDirect));
    EXPECT_EQ(RoutingEngine::resolvedProfile(kSplit, nullptr).lfeMode, LFEMode::split);
}
