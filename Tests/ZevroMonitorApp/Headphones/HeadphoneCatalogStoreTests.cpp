/*
 * Tests HeadphoneCatalogStore, which loads the AutoEq catalogue while it is being created. It
 * reads the OPRA snapshot in a job handed to its launcher, and that job's result is merged through
 * the main queue. HeldLauncher holds that job so a test can look at the store before and after it
 * runs. Running the jobs and then draining MainQueue is the order needed for the merge to land.
 * The cases cover fixture counts and the version label, failure texts for missing, broken or
 * unreadable snapshots, the order in which resources are looked up, a store released before its
 * job runs, the default worker launcher, and the static parse and merge helpers.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Paths/Paths.h"
#include "Support/FileText.h"
#include "Support/TemporaryFolder.h"
#include "ZevroMonitorApp/Headphones/HeadphoneCatalogStore.h"

namespace zevro {
namespace {

using testing_support::TemporaryFolder;
using testing_support::writeFileText;

// The committed fixture data, copied into the build tree's resource folder.
std::filesystem::path fixtureBundle() { return platform::Paths::resources(); }

// Runs the work a store hands to its launcher, when the test says so.
struct HeldLauncher {
    // Jobs are kept in the order the store handed them over.
    std::vector<std::function<void()>> jobs;
    HeadphoneCatalogStore::Launcher launcher() {
        // The lambda captures this, so the HeldLauncher must still exist whenever the store calls
        // the launcher.
        return [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
    }
    void runAll() {
        for (auto& job : jobs) job();
        // Clearing after the run keeps a later runAll from running the same jobs twice.
        jobs.clear();
    }
};

// Runs the OPRA job and then drains the main queue, so the returned store has both stages applied.
std::shared_ptr<HeadphoneCatalogStore> loadedStore(const std::filesystem::path& bundle) {
    HeldLauncher held;
    auto store = HeadphoneCatalogStore::create(bundle, held.launcher());
    held.runAll();
    platform::MainQueue::shared().drain();
    return store;
}

std::vector<std::string> ids(const std::vector<HeadphoneCatalogEntry>& entries) {
    std::vector<std::string> result;
    for (const auto& e : entries) result.push_back(e.id);
    return result;
}

// Runs the test with the working directory moved, restoring it after.
class WorkingDirectory {
public:
    // Saves the current directory before changing it and restores it in the destructor. Lookups
    // that fall back to the working directory therefore search the temporary folder instead of the
    // build tree.
    explicit WorkingDirectory(const std::filesystem::path& path) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~WorkingDirectory() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};

class HeadphoneCatalogStoreTest : public ::testing::Test {
protected:
    // Empties the shared main queue so work left by an earlier test cannot run inside this one.
    void SetUp() override { platform::MainQueue::shared().removeAll(); }
    TemporaryFolder folder{"headphone-store"};
};

TEST_F(HeadphoneCatalogStoreTest, FixtureFolderGivesExactCountsLabelAndMergeOrder) {
    // Without the copied fixture every later expectation would fail for an unrelated reason.
    ASSERT_TRUE(std::filesystem::exists(fixtureBundle() / "headphone-eq/opra-database_v1.jsonl"))
        << "the resource folder is copied by the ZevroResources target";
    WorkingDirectory away(folder.path());
    HeldLauncher held;
    auto store = HeadphoneCatalogStore::create(fixtureBundle(), held.launcher());
    // AutoEq only until the OPRA stage has been applied.
    EXPECT_TRUE(store->pendingOpraLoad().has_value());
    EXPECT_EQ(ids(store->catalog().entries), (std::vector<std::string>{"ae-1", "ae-2", "ae-3"}));
    EXPECT_EQ(store->autoeqVersion(), "abc1234");
    EXPECT_EQ(store->autoeqRejectedCount(), 4);
    // "ae-9" has a profile but no catalogue entry and no dataset identity, while "ae-4" has
    // neither.
    EXPECT_TRUE(store->profile("ae-9").has_value());
    EXPECT_FALSE(store->profile("ae-4").has_value());
    EXPECT_EQ(store->dataVersionLabel(), "AutoEq abc1234 (4 rejected) \u00B7 OPRA unavailable");

    held.runAll();
    platform::MainQueue::shared().drain();
    EXPECT_FALSE(store->pendingOpraLoad().has_value());
    EXPECT_FALSE(store->opraFailure().has_value());
    EXPECT_EQ(store->opraStats(), (OpraParser::Stats{3, 3, 1, 1, 6}));
    // After the merge the OPRA entries lead and the AutoEq entries follow. One AutoEq entry
    // ("ae-3") is dropped as a duplicate of an OPRA entry, which gives the deduped count of 1.
    EXPECT_EQ(ids(store->catalog().entries),
              (std::vector<std::string>{"e1", "e2", "e3", "e8", "e1", "e10", "ae-1", "ae-2"}));
    EXPECT_EQ(store->autoeqDedupedByOPRACount(), 1);
    EXPECT_TRUE(store->hasQuorvaneProfile());
    EXPECT_EQ(store->dataVersionLabel(), "AutoEq abc1234 (4 rejected) \u00B7 OPRA 6 entries (3 rejected)");
    EXPECT_EQ(store->profile("e1")->details, "Flat target");
    EXPECT_EQ(store->datasetIdentity("e2"), (HeadphoneCatalogStore::DatasetIdentity{"opra", "entries:6"}));
    EXPECT_EQ(store->datasetIdentity("ae-1"), (HeadphoneCatalogStore::DatasetIdentity{"autoeq", "abc1234"}));
    EXPECT_FALSE(store->datasetIdentity("ae-9").has_value());
    // Every listed entry must resolve to a profile that passes isValid.
    for (const auto& entry : store->catalog().entries) EXPECT_TRUE(store->profile(entry.id)->isValid()) << entry.id;
}

TEST_F(HeadphoneCatalogStoreTest, NothingBundledGivesAnEmptyCatalogueAndTheFailureText) {
    WorkingDirectory away(folder.path());
    // With no files at all the catalogue is empty, the label has no AutoEq part and no logo is
    // found anywhere.
    auto store = loadedStore(folder.path() / "bundle");
    EXPECT_TRUE(store->catalog().entries.empty());
    EXPECT_EQ(store->dataVersionLabel(), "OPRA unavailable");
    EXPECT_EQ(store->opraFailure(), "OPRA snapshot not bundled (expected opra-database_v1.jsonl).");
    EXPECT_FALSE(store->opraLogoURL().has_value());
}

TEST_F(HeadphoneCatalogStoreTest, UnparsableSnapshotKeepsTheAutoEqCatalogue) {
    WorkingDirectory away(folder.path());
    const auto bundle = folder.path() / "bundle";
    writeFileText(bundle / "headphone-eq/autoeq-search.min.json",
                  R"({"generated_from":"abc","entries":[{"id":"a","name":"N","source":"S"}]})");
    writeFileText(bundle / "headphone-eq/autoeq-index.min.json",
                  R"({"profiles":[{"id":"a","name":"N","source":"S","filters":[["PK",100,1,1]]}]})");
    // A snapshot with no usable line is reported as invalid, but the AutoEq catalogue loaded
    // beside it stays. The label then omits the rejected count because none were rejected.
    writeFileText(bundle / "headphone-eq/opra-database_v1.jsonl", "{broken\n");
    auto store = loadedStore(bundle);
    EXPECT_EQ(ids(store->catalog().entries), (std::vector<std::string>{"a"}));
    EXPECT_EQ(store->opraFailure(), "OPRA snapshot invalid: the snapshot holds no usable data.");
    EXPECT_EQ(store->datasetIdentity("a"), (HeadphoneCatalogStore::DatasetIdentity{"autoeq", "abc"}));
    EXPECT_EQ(store->dataVersionLabel(), "AutoEq abc \u00B7 OPRA unavailable");
}

TEST_F(HeadphoneCatalogStoreTest, SnapshotThatCannotBeReadIsNamed) {
    WorkingDirectory away(folder.path());
    const auto bundle = folder.path() / "bundle";
    // A directory sits where the top-level snapshot file would be. Reading fails, the failure
    // names the file, and no stats are kept.
    std::filesystem::create_directories(bundle / "opra-database_v1.jsonl");
    auto store = loadedStore(bundle);
    EXPECT_EQ(store->opraFailure(), "OPRA snapshot unreadable: opra-database_v1.jsonl.");
    EXPECT_FALSE(store->opraStats().has_value());
}

TEST_F(HeadphoneCatalogStoreTest, LookupPrefersSubfolderThenTopThenWorkingDirectory) {
    WorkingDirectory away(folder.path());
    const auto bundle = folder.path() / "bundle";
    // Each later write adds a copy at a higher-priority place. The order is bundle/headphone-eq
    // first, then the bundle's top level, then Resources/headphone-eq under the working directory.
    writeFileText(folder.path() / "Resources/headphone-eq/opra_logo.png", "cwd");
    EXPECT_EQ(HeadphoneCatalogStore::opraLogoURL(bundle), folder.path() / "Resources/headphone-eq/opra_logo.png");
    EXPECT_EQ(HeadphoneCatalogStore::devCheckoutURL("opra_logo", "png"),
              folder.path() / "Resources/headphone-eq/opra_logo.png");
    writeFileText(bundle / "opra_logo.png", "top");
    EXPECT_EQ(HeadphoneCatalogStore::opraLogoURL(bundle), bundle / "opra_logo.png");
    writeFileText(bundle / "headphone-eq/opra_logo.png", "folder");
    EXPECT_EQ(HeadphoneCatalogStore::opraLogoURL(bundle), bundle / "headphone-eq/opra_logo.png");
}

TEST_F(HeadphoneCatalogStoreTest, StoreReleasedBeforeItsTaskRunsIsNeverLoaded) {
    HeldLauncher held;
    // Only a weak pointer is kept, so the store is gone at once. Running its job afterwards must
    // post nothing to the main queue.
    std::weak_ptr<HeadphoneCatalogStore> weak = HeadphoneCatalogStore::create(fixtureBundle(), held.launcher());
    EXPECT_TRUE(weak.expired());
    held.runAll();
    EXPECT_EQ(platform::MainQueue::shared().pendingCount(), 0u);
}

TEST_F(HeadphoneCatalogStoreTest, DefaultStageRunsOnAWorkerAndMergesOnTheMainQueue) {
    // Uses the default launcher, polls every 2 ms while draining the main queue, and gives up
    // after 20 seconds.
    auto store = HeadphoneCatalogStore::create(fixtureBundle());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (store->pendingOpraLoad() && std::chrono::steady_clock::now() < deadline) {
        platform::MainQueue::shared().drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(store->pendingOpraLoad().has_value());
    // An OPRA-origin first entry shows that the worker's result was merged in front of the AutoEq
    // entries.
    EXPECT_EQ(store->catalog().entries.front().origin, HeadphoneCatalogEntry::Origin::opra);
}

TEST(HeadphoneCatalogStoreParsing, SearchFile) {
    struct Case {
        std::string json;
        std::vector<std::string> ids;
        std::optional<std::string> version;
    };
    for (const Case& c : std::vector<Case>{
             {R"({"generated_from":"abc1234def","entries":[{"id":"a","name":"n","source":"s"}]})", {"a"}, "abc1234"},
             {R"({"generated_from":"abc","entries":[{"id":"a","name":"n","source":"s"},3]})", {}, "abc"},
             {R"({"generated_from":7,"entries":[{"name":"n","source":"s"},{"id":"b","name":"n","source":"s"}]})", {"b"}, {}},
             {R"([1,2])", {}, {}},
             {"not json", {}, {}}}) {
        const auto search = HeadphoneCatalogStore::parseAutoEqSearch(c.json);
        EXPECT_EQ(ids(search.entries), c.ids) << c.json;
        EXPECT_EQ(search.version, c.version) << c.json;
    }
    const auto nullRig = HeadphoneCatalogStore::parseAutoEqSearch(
        R"({"entries":[{"id":"a","name":"n","source":"s","rig":null,"form":5}]})");
    ASSERT_EQ(nullRig.entries.size(), 1u);
    // A null rig leaves both rig and rigKey unset, and a non-string form is dropped.
    EXPECT_FALSE(nullRig.entries[0].rig || nullRig.entries[0].rigKey || nullRig.entries[0].form);
}

TEST(HeadphoneCatalogStoreParsing, IndexRejectsAndSkips) {
    struct Case {
        std::string filters;
        bool kept;
    };
    // One filter plus ten more gives eleven, one over the limit.
    std::string eleven = R"([["PK",100,1,1])";
    for (int i = 0; i < 10; ++i) eleven += R"(,["PK",100,1,1])";
    eleven += "]";
    // A fifth, extra element in a filter is tolerated. Too many or no filters, a missing element,
    // a lowercase or unknown kind, 30000 Hz, 10 Hz, Q 20 or a filters value that is not an array
    // each reject profile "a".
    for (const Case& c : std::vector<Case>{{R"([["LSC",105,6.0,0.7,"x"]])", true},
                                           {eleven, false},
                                           {"[]", false},
                                           {R"([["LSC",105,6.0]])", false},
                                           {R"([["ls",105,6.0,0.7]])", false},
                                           {R"([["PK",30000,1,1]])", false},
                                           {R"([["PK",10,1,1]])", false},
                                           {R"([["PK",1000,1,20]])", false},
                                           {R"("PK")", false}}) {
        const auto index = HeadphoneCatalogStore::parseAutoEqIndex(
            R"({"profiles":[{"name":"skipped","source":"s","filters":[]},{"id":"a","name":"n","source":"s","filters":)" +
            c.filters + "}]}");
        ASSERT_TRUE(index.file.has_value());
        EXPECT_EQ(index.file->profiles.size(), c.kept ? 1u : 0u) << c.filters;
        EXPECT_EQ(index.rejected, c.kept ? 0 : 1) << c.filters;
    }
    // A profile that is not an object makes the whole file unreadable, not just one rejection.
    EXPECT_FALSE(HeadphoneCatalogStore::parseAutoEqIndex(R"({"profiles":[1]})").file.has_value());
}

TEST(HeadphoneCatalogStoreParsing, MergeDropsOnlyExactDuplicates) {
    auto autoeq = [](std::string id, std::optional<std::string> rig) {
        return HeadphoneCatalogEntry::make(std::move(id), "Quill 7", "Lab A", std::string("over-ear"), std::move(rig),
                                           HeadphoneCatalogEntry::Origin::autoeq);
    };
    // "sim" and "rig2" match an OPRA entry on name, source, rig and form once case is ignored.
    // "other" has a different rig and survives after the OPRA entries.
    const std::vector<HeadphoneCatalogEntry> autoeqEntries{autoeq("sim", "ear simulator"), autoeq("rig2", "Rig Two"),
                                                           autoeq("other", "unmatched")};
    const std::vector<OpraParser::Entry> opra{{"o1", "QUILL 7", "lab a", "Ear Simulator", "over-ear", "V", false},
                                              {"o2", "Quill 7", "Lab A", "rig two", "over-ear", "V", true}};
    const auto merged = HeadphoneCatalogStore::merge(autoeqEntries, opra);
    EXPECT_EQ(ids(merged.entries), (std::vector<std::string>{"o1", "o2", "other"}));
    EXPECT_EQ(merged.dropped, 2);
    EXPECT_TRUE(merged.hasQuorvane);
    // The kept OPRA entry keeps its own spelling of the rig, and its origin stays opra.
    EXPECT_EQ(merged.entries[0].rig, "Ear Simulator");
    EXPECT_EQ(merged.entries[0].origin, HeadphoneCatalogEntry::Origin::opra);
}

}  // namespace
}  // namespace zevro
