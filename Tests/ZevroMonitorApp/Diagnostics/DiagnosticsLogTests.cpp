/*
 * Exercises the diagnostics event log: category tags and their parsing, the line format, the
 * in-memory ring of recent lines, the events file it appends to, its one-generation rotation, the
 * choice of log folder, refusal to replace a log it cannot open, and concurrent writers. The
 * fixture points the config folder override at a fresh temporary folder and empties the shared
 * ring before and after each test, so the singleton starts clean each time. Tests without the
 * fixture reset the override and ring themselves. File assertions read events.log and events.log.1
 * straight from that folder after logging.
 */
#include "ZevroMonitorApp/Diagnostics/DiagnosticsLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Paths/Paths.h"
#include "Support/FileText.h"
#include "Support/TemporaryFolder.h"
#include "Support/Unprivileged.h"
#include "ZevroMonitorApp/Model/ConfigDirectoryOverride.h"

namespace zevro {
namespace {
namespace fs = std::filesystem;
using testing_support::readFileText;
using testing_support::TemporaryFolder;
using testing_support::writeFileText;

/// Isolates the log in a temporary override folder with an empty ring.
class DiagnosticsLogTest : public ::testing::Test {
protected:
    // Override first, then clear: the shared log outlives each test, so without the clear the
    // lines of earlier tests would show up in recent().
    DiagnosticsLogTest() : temp_("diaglog") {
        ConfigDirectoryOverride::set(temp_.path());
        DiagnosticsLog::shared().clearForTest();
    }
    // Setting the override back to nullopt returns tests that do not use the fixture to the
    // default folder; clearing again keeps this test's lines out of them.
    ~DiagnosticsLogTest() override {
        ConfigDirectoryOverride::set(std::nullopt);
        DiagnosticsLog::shared().clearForTest();
    }
    fs::path events() const { return temp_.path() / "events.log"; }
    fs::path previous() const { return temp_.path() / "events.log.1"; }

    TemporaryFolder temp_;
};

// Splits on '\n' with getline, so a trailing newline yields no empty last element and a multi-line
// message counts as several lines; "a\nb\n" gives two.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Each category round-trips through its tag, and parsing is exact: lowercase, mixed case, a
// trailing space, empty and unknown tags all give no value.
TEST(DiagCategory, RawValuesAreTheExactUpperCaseTags) {
    const std::vector<std::pair<DiagCategory, std::string>> tags{
        {DiagCategory::lifecycle, "LIFE"}, {DiagCategory::device, "DEV"},        {DiagCategory::engine, "ENG"},
        {DiagCategory::routing, "ROUTE"},  {DiagCategory::permission, "PERM"}, {DiagCategory::error, "ERR"},
    };
    for (const auto& [category, tag] : tags) {
        EXPECT_EQ(platform::toString(category), tag);
        EXPECT_EQ(platform::fromString<DiagCategory>(tag), category);
    }
    for (const char* other : {"route", "Route", "ROUTE ", "", "WARN"}) {
        EXPECT_FALSE(platform::fromString<DiagCategory>(other).has_value()) << other;
    }
}

// tm_isdst = -1 lets mktime decide daylight saving, so the local time read back is the one set
// here; 7 ms must render as ".007", and the embedded newline passes through unescaped.
TEST(DiagnosticsLogFormat, LocalStampIsZeroPaddedWithMilliseconds) {
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 4;
    local.tm_hour = 9;
    local.tm_min = 5;
    local.tm_sec = 3;
    local.tm_isdst = -1;
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::milliseconds(7);
    EXPECT_EQ(DiagnosticsLog::formatLine(when, DiagCategory::device, "a\nb"),
              "2026-01-04 09:05:03.007 [DEV] a\nb");
}

TEST_F(DiagnosticsLogTest, RingKeepsTheNewest4000LinesOldestFirst) {
    auto& log = DiagnosticsLog::shared();
    // 4001 lines go in (0 through 4000), so the 4000-line ring drops only "event 0".
    for (int i = 0; i <= 4000; ++i) log.log(DiagCategory::engine, "event " + std::to_string(i));

    const auto all = log.recent(4000);
    ASSERT_EQ(all.size(), 4000u);
    EXPECT_TRUE(all.front().ends_with("[ENG] event 1"));
    EXPECT_TRUE(all.back().ends_with("[ENG] event 4000"));
    // Asking for more than the ring holds returns all of it, and asking for zero returns nothing.
    EXPECT_EQ(log.recent(5000), all);
    EXPECT_TRUE(log.recent(0).empty());
    // The file has every line, the ring only the newest.
    const auto fileLines = linesOf(readFileText(events()));
    // The file is not bounded by the ring: all 4001 lines are there, and its last line equals the
    // ring's newest.
    ASSERT_EQ(fileLines.size(), 4001u);
    EXPECT_EQ(fileLines.back(), all.back());
}

TEST_F(DiagnosticsLogTest, RecentOfAShortRingAndClearKeepingTheFile) {
    auto& log = DiagnosticsLog::shared();
    log.log(DiagCategory::lifecycle, "one");
    log.log(DiagCategory::routing, "two\nsecond line");
    log.log(DiagCategory::error, "three");

    const auto lines = log.recent(10);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[1].ends_with(" [ROUTE] two\nsecond line"));
    // recent(n) takes the newest n, so recent(1) is the third line; the file holds each entry
    // followed by a newline.
    EXPECT_EQ(log.recent(1), std::vector<std::string>{lines[2]});
    EXPECT_EQ(readFileText(events()), lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n");

    log.clearForTest();
    EXPECT_TRUE(log.recent(10).empty());
    // Four file lines after clearing: three entries, with the second's embedded newline splitting
    // it in two, so clearForTest emptied only the ring.
    EXPECT_EQ(linesOf(readFileText(events())).size(), 4u);
}

// Rotation fires when the existing file is at least fileSizeLimit bytes. At exactly the limit, the
// full file replaces events.log.1 and the new line starts a fresh file. One byte less, the line is
// appended and the older generation stays as it was.
TEST_F(DiagnosticsLogTest, RotatesAtExactlyTheLimitKeepingOneGeneration) {
    struct Case {
        std::int64_t size;
        bool rotates;
    };
    for (const Case c : {Case{DiagnosticsLog::fileSizeLimit, true}, Case{DiagnosticsLog::fileSizeLimit - 1, false}}) {
        SCOPED_TRACE(c.size);
        // Removing first makes each case start from a file of exactly c.size bytes.
        fs::remove(events());
        writeFileText(previous(), "older generation\n");
        writeFileText(events(), std::string(static_cast<std::size_t>(c.size), 'o'));

        DiagnosticsLog::shared().log(DiagCategory::device, "after");

        const std::string now = readFileText(events());
        if (c.rotates) {
            EXPECT_EQ(fs::file_size(previous()), static_cast<std::uintmax_t>(c.size));
            EXPECT_EQ(linesOf(now).size(), 1u);
            EXPECT_TRUE(now.ends_with("[DEV] after\n"));
        } else {
            EXPECT_EQ(readFileText(previous()), "older generation\n");
            // The first non-'o' byte sits at offset c.size, so the new line was appended after the
            // untouched filler.
            EXPECT_EQ(now.find_first_not_of('o'), static_cast<std::size_t>(c.size));
            EXPECT_EQ(std::count(now.begin(), now.end(), '\n'), 1);
            EXPECT_TRUE(now.ends_with("[DEV] after\n"));
        }
        // In both cases only one older generation is kept.
        EXPECT_FALSE(fs::exists(temp_.path() / "events.log.2"));
    }
}

// rotateIfNeeded works on any path and limit. A missing file and a 9-byte file under a limit of 10
// both return false. A 10-byte file is renamed to the .1 name with its content intact and returns
// true.
TEST(DiagnosticsLogRotation, MissingFileAndSmallFileAreLeftAlone) {
    TemporaryFolder temp("diagrot");
    EXPECT_FALSE(DiagnosticsLog::rotateIfNeeded(temp.path() / "engine.log", 10));
    writeFileText(temp.path() / "engine.log", "123456789");
    EXPECT_FALSE(DiagnosticsLog::rotateIfNeeded(temp.path() / "engine.log", 10));
    writeFileText(temp.path() / "engine.log", "1234567890");
    EXPECT_TRUE(DiagnosticsLog::rotateIfNeeded(temp.path() / "engine.log", 10));
    EXPECT_FALSE(fs::exists(temp.path() / "engine.log"));
    EXPECT_EQ(readFileText(temp.path() / "engine.log.1"), "1234567890");
}

TEST_F(DiagnosticsLogTest, OverrideFolderIsUsedAsIs) {
    // With an override, the log folder is the override folder itself, with no named subfolder
    // created under it.
    EXPECT_EQ(DiagnosticsLog::logsDirectory(), temp_.path());
    DiagnosticsLog::shared().log(DiagCategory::lifecycle, "here");
    EXPECT_TRUE(fs::exists(temp_.path() / "events.log"));
    EXPECT_FALSE(fs::exists(temp_.path() / "FENTO Rovoruv"));
}

TEST(DiagnosticsLogFolder, WithoutOverrideTheLogsFolderIsCreated) {
    TemporaryFolder temp("diagfolder");
    // ScopedIsolatedPaths redirects the platform paths into the temporary folder. Without an
    // override, logsDirectory() is a named subfolder of Paths::logs(), and calling it creates that
    // folder.
    platform::ScopedIsolatedPaths paths(temp.path());
    const fs::path folder = DiagnosticsLog::logsDirectory();
    EXPECT_EQ(folder, platform::Paths::logs() / "FENTO Rovoruv");
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(DiagnosticsLog::eventsURL(), folder / "events.log");
}

// A path the log cannot open must be neither deleted nor overwritten. Both a directory in its
// place and a read-only file stay as they were, while the line still reaches the ring.
TEST_F(DiagnosticsLogTest, AnExistingLogThatCannotBeOpenedIsNeverReplaced) {
    // A folder in the file's place.
    fs::create_directories(events());
    DiagnosticsLog::shared().log(DiagCategory::error, "kept in the ring");
    EXPECT_TRUE(fs::is_directory(events()));
    EXPECT_EQ(DiagnosticsLog::shared().recent(1).size(), 1u);
    fs::remove(events());

    // A file this user may not write.
    writeFileText(events(), "someone else's lines\n");
    ::chmod(events().c_str(), 0444);
    ::chmod(temp_.path().c_str(), 0777);
    // The block's result becomes held; the file content is checked both inside the block and after
    // it.
    const bool held = testing_support::runWithFilePermissions([&] {
        DiagnosticsLog::shared().log(DiagCategory::error, "refused");
        return readFileText(events()) == "someone else's lines\n" &&
               DiagnosticsLog::shared().recent(1).back().ends_with("refused");
    });
    EXPECT_TRUE(held);
    EXPECT_EQ(readFileText(events()), "someone else's lines\n");
}

// Four threads write 500 lines each, starting 2000 bytes under the limit, so a rotation happens
// mid-run; every line must come out whole and exactly once across the two files.
TEST_F(DiagnosticsLogTest, ConcurrentLinesNeverInterleaveAcrossARotation) {
    // Just under the limit: a rotation happens while the threads write.
    writeFileText(events(), std::string(static_cast<std::size_t>(DiagnosticsLog::fileSizeLimit - 2000), 'o') + "\n");
    constexpr int threads = 4;
    constexpr int perThread = 500;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t] {
            for (int i = 0; i < perThread; ++i) {
                DiagnosticsLog::shared().log(DiagCategory::engine, "t" + std::to_string(t) + " n" + std::to_string(i));
            }
        });
    }
    for (auto& worker : workers) worker.join();

    std::set<std::string> seen;
    for (const auto& file : {previous(), events()}) {
        for (const auto& line : linesOf(readFileText(file))) {
            // Skips the filler line written before the threads started.
            if (line.starts_with("ooo")) continue;
            const auto at = line.find(" [ENG] t");
            ASSERT_NE(at, std::string::npos) << line;
            // Offset 23 is the length of the "YYYY-MM-DD HH:MM:SS.mmm" stamp; any other offset
            // means another write landed inside this line.
            EXPECT_EQ(at, 23u) << line;
            // The text from the tag on is unique per thread and index, so a failed insert means a
            // line was written twice.
            EXPECT_TRUE(seen.insert(line.substr(at)).second) << line;
        }
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(threads * perThread));
    // After the rotation, the fresh file holds at most the 2000 new lines at under 40 bytes each.
    EXPECT_LT(fs::file_size(events()), 2000u * 40u);
    // 2000 lines fit in the 4000-line ring, so it keeps all of them.
    EXPECT_EQ(DiagnosticsLog::shared().recent(4000).size(), static_cast<std::size_t>(threads * perThread));
}

}  // namespace
}  // namespace zevro
