/*
 * Checks the guarded store file. read() gives the content, or nullopt for a missing file, a folder
 * or a failed read. A file marked undecodable, or a folder standing in its place, is kept under a
 * timestamped "store.json.unreadable-" name on the first write. A path whose read failed is never
 * written over. Each test works on store.json in a fresh temporary folder and inspects both the
 * aside entries and the log.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/GuardedStoreFile.h"
#include "Platform/Foundation/SystemLog.h"
#include "Support/FileText.h"
#include "Support/TemporaryFolder.h"

using namespace zevro::platform;
namespace fs = std::filesystem;
using zevro::testing_support::readFileText;
namespace testing_support = zevro::testing_support;
using zevro::testing_support::writeFileText;

namespace {

class GuardedStoreFileTest : public ::testing::Test {
protected:
    zevro::testing_support::TemporaryFolder folder{"zevro-guarded"};
    const fs::path file = folder.path() / "store.json";

    // Lists the folder's entries named with the aside prefix, to count how many were kept.
    std::vector<fs::path> asideFiles() const {
        return testing_support::filesNamedLike(folder.path(), "store.json.unreadable-");
    }
};

TEST_F(GuardedStoreFileTest, MissingFileIsSimplyWritten) {
    GuardedStoreFile store(file, "[Test]");
    EXPECT_EQ(store.read(), std::nullopt);
    store.write("new");
    EXPECT_EQ(readFileText(file), "new");
    EXPECT_TRUE(asideFiles().empty());
}

TEST_F(GuardedStoreFileTest, UndecodableContentIsMovedAsideOnceBeforeTheFirstWrite) {
    writeFileText(file, "{ not json");
    GuardedStoreFile store(file, "[Test]");
    EXPECT_EQ(store.read(), "{ not json");
    store.markUndecodable("parse error");
    // markUndecodable only records the reason; the move happens in write.
    EXPECT_EQ(readFileText(file), "{ not json") << "nothing moves before a write";

    ScopedSystemLogCapture log;
    store.write("first");
    // The second write must not move "first" aside as well: only the content marked undecodable is
    // kept, so exactly one aside entry is expected.
    store.write("second");
    const auto aside = asideFiles();
    ASSERT_EQ(aside.size(), 1u);
    // The suffix is a basic-format UTC time such as 20260903T120007Z: eight digits, T, six digits,
    // Z.
    EXPECT_TRUE(std::regex_match(aside[0].filename().string(), std::regex(R"(store\.json\.unreadable-\d{8}T\d{6}Z)")))
        << aside[0];
    EXPECT_EQ(readFileText(aside[0]), "{ not json");
    EXPECT_EQ(readFileText(file), "second");
    // One log line, tagged with the store's prefix, carries the reason given to markUndecodable
    // and the aside name.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].starts_with("[Test] store.json could not be read (parse error); kept as store.json.unreadable-"))
        << log.lines()[0];
}

TEST_F(GuardedStoreFileTest, SomethingOtherThanAFileCountsAsUndecodable) {
    fs::create_directories(file);
    GuardedStoreFile store(file, "[Test]");
    // A folder at the path reads as nullopt, like a missing file, yet write still keeps it aside
    // instead of discarding it.
    EXPECT_EQ(store.read(), std::nullopt);
    // A folder cannot be linked aside: it is renamed aside, never over an
    // existing name, before the new file takes its place.
    fs::create_directories(file / "kept");
    store.write("new");
    EXPECT_EQ(readFileText(file), "new");
    const auto aside = asideFiles();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(fs::is_directory(aside[0] / "kept")) << "the folder and what it held are kept";
}

TEST_F(GuardedStoreFileTest, AFileThatCouldNotBeReadIsNeverWrittenOver) {
    // Reading this file fails with an I/O error (its offset 0 is unmapped memory).
    fs::create_symlink("/proc/self/mem", file);
    GuardedStoreFile store(file, "[Test]");
    EXPECT_EQ(store.read(), std::nullopt);
    // The write throws instead of replacing, so the path stays a symlink and nothing is moved
    // aside.
    EXPECT_THROW(store.write("new"), AtomicWriteError);
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_TRUE(asideFiles().empty());
}

}  // namespace
