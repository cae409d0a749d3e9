/*
 * Drives the diagnostics export end to end. exportArchive gathers the event logs, the tail of the
 * engine log, the routing file and the most recent crash reports into a staging folder in the
 * system temporary folder. It zips them under one top-level folder named after the archive, and
 * the staging folder is gone afterwards on success and on failure alike. The fixture isolates the
 * home and config folders and clears the shared log, and archives are read back with the unzip
 * tool. Other tests cover crash report selection, the default filename, system log extraction and
 * trimming, byte tails and the command-line entry.
 */
#include "ZevroMonitorApp/Diagnostics/DiagnosticsExporter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Paths/Paths.h"
#include "Support/CommandOutput.h"
#include "Support/FileText.h"
#include "Support/SimulatedHardware.h"
#include "Support/TemporaryFolder.h"
#include "ZevroMonitorApp/Diagnostics/DiagnosticsLog.h"
#include "ZevroMonitorApp/Diagnostics/ExportDiagnosticsCommand.h"
#include "ZevroMonitorApp/Model/ConfigDirectoryOverride.h"

namespace zevro {
namespace {
namespace fs = std::filesystem;
using testing_support::readFileText;
using testing_support::TemporaryFolder;
using testing_support::writeFileText;

const auto& run = testing_support::commandOutput;

/// Member names of an archive as the real unzip lists them.
std::vector<std::string> members(const fs::path& archive) {
    std::vector<std::string> names;
    // unzip -Z1 prints one member name per line; sorting makes the comparison independent of the
    // order the archive stores them in.
    std::istringstream in(run("unzip -Z1 '" + archive.string() + "'"));
    for (std::string line; std::getline(in, line);) names.push_back(line);
    std::sort(names.begin(), names.end());
    return names;
}

std::string member(const fs::path& archive, const std::string& name) {
    return run("unzip -p '" + archive.string() + "' '" + name + "'");
}

void setModified(const fs::path& file, int minutesAgo) {
    // Moves the file's last-write time that many minutes into the past, so the tests can arrange
    // which crash reports are newest.
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(minutesAgo));
}

/// An isolated home (temporary folder, logs, crash reports) and an override
/// configuration folder holding the logs and the routing file.
class DiagnosticsExportTest : public ::testing::Test {
protected:
    // temp_ is declared before paths_, so the temporary folder exists before the isolated home
    // inside it is set up. The override then points exports at the config folder.
    DiagnosticsExportTest() : temp_("diagexport"), paths_(temp_.path() / "home") {
        fs::create_directories(config());
        ConfigDirectoryOverride::set(config());
        DiagnosticsLog::shared().clearForTest();
    }
    // Clearing the override and the shared log keeps later tests from seeing this test's folder or
    // log lines.
    ~DiagnosticsExportTest() override {
        ConfigDirectoryOverride::set(std::nullopt);
        DiagnosticsLog::shared().clearForTest();
    }
    fs::path config() const { return temp_.path() / "config"; }
    fs::path crashes() const { return platform::Paths::logs() / "DiagnosticReports"; }
    // Any folder in the temporary folder whose name starts with "fento-diagnostics-" is a staging
    // folder an export left behind. A temporary folder that cannot be listed yields none.
    std::vector<fs::path> stagingRoots() const {
        std::vector<fs::path> found;
        std::error_code ignored;
        for (fs::directory_iterator it(platform::Paths::temporary(), ignored), end; it != end; ++it) {
            if (it->path().filename().string().starts_with("fento-diagnostics-")) found.push_back(it->path());
        }
        return found;
    }

    TemporaryFolder temp_;
    platform::ScopedIsolatedPaths paths_;
    testing_support::SimulatedHardware hardware_;
};

TEST_F(DiagnosticsExportTest, ArchiveHoldsOneFolderWithEveryPresentMember) {
    DiagnosticsLog::shared().log(DiagCategory::lifecycle, "before export");
    writeFileText(config() / "events.log.1", "previous generation\n");
    // The engine log is 5 MiB of repeating letters, so the 2 MiB (2097152-byte) tail can be
    // checked byte for byte.
    std::string engineLog(5 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < engineLog.size(); ++i) engineLog[i] = static_cast<char>('a' + i % 26);
    writeFileText(config() / "engine.log", engineLog);
    writeFileText(config() / "routing.json", "{\"routing\": true}");
    // Only .ips names with either app prefix count, including one under Retired. The three newest
    // (10, 15 and 20 minutes old) are kept, and the 30- and 40-minute ones are dropped.
    const std::vector<std::pair<std::string, int>> reports{
        {"zevro-monitor-app-2026-09-12-000001.ips", 10}, {"ZevroMonitorApp-2026-09-11.ips", 20},
        {"zevro-monitor-app-2026-09-10.ips", 30},        {"zevro-monitor-app-2026-09-09.ips", 40},
        {"OtherApp-2026-09-12.ips", 1},                  {"zevro-monitor-app-notes.txt", 1},
    };
    for (const auto& [name, age] : reports) {
        writeFileText(crashes() / name, name);
        setModified(crashes() / name, age);
    }
    writeFileText(crashes() / "Retired" / "zevro-monitor-app-retired.ips", "retired");
    setModified(crashes() / "Retired" / "zevro-monitor-app-retired.ips", 15);
    const fs::path archive = temp_.path() / "export.zip";

    EXPECT_EQ(DiagnosticsExporter::exportArchive(archive, false), archive);

    // events.log.1 shows up as events-previous.log, and the engine log as engine-tail.log.
    EXPECT_EQ(members(archive), (std::vector<std::string>{
                                    "export/",
                                    "export/crash-reports/",
                                    "export/crash-reports/ZevroMonitorApp-2026-09-11.ips",
                                    "export/crash-reports/zevro-monitor-app-2026-09-12-000001.ips",
                                    "export/crash-reports/zevro-monitor-app-retired.ips",
                                    "export/engine-tail.log",
                                    "export/events-previous.log",
                                    "export/events.log",
                                    "export/report.txt",
                                    "export/routing.json",
                                }));
    const std::string tail = member(archive, "export/engine-tail.log");
    EXPECT_EQ(tail.size(), 2097152u);
    EXPECT_EQ(tail, engineLog.substr(engineLog.size() - 2097152));
    EXPECT_EQ(member(archive, "export/events-previous.log"), "previous generation\n");
    EXPECT_EQ(member(archive, "export/routing.json"), "{\"routing\": true}");
    EXPECT_NE(member(archive, "export/events.log").find("[LIFE] before export\n"), std::string::npos);
    const std::string report = member(archive, "export/report.txt");
    EXPECT_TRUE(report.starts_with("FENTO Rovoruv diagnostics\n"));
    EXPECT_NE(report.find("[LIFE] before export\n"), std::string::npos);

    // A successful export logs a lifecycle line naming the archive file, and no staging folder
    // remains.
    EXPECT_TRUE(DiagnosticsLog::shared().recent(1).back().ends_with("[LIFE] diagnostics exported to export.zip"));
    EXPECT_TRUE(stagingRoots().empty());
}

TEST_F(DiagnosticsExportTest, AbsentMembersAreLeftOutAndASmallEngineLogIsCopiedWhole) {
    writeFileText(config() / "engine.log", std::string(100, 'e'));
    const fs::path archive = temp_.path() / "minimal.zip";

    // With only a 100-byte engine log, the archive holds just the folder, the engine tail copied
    // whole and the report.
    DiagnosticsExporter::exportArchive(archive, false);

    EXPECT_EQ(members(archive), (std::vector<std::string>{"minimal/", "minimal/engine-tail.log", "minimal/report.txt"}));
    EXPECT_EQ(member(archive, "minimal/engine-tail.log"), std::string(100, 'e'));
}

TEST_F(DiagnosticsExportTest, ExportingTwiceReplacesTheArchive) {
    const fs::path archive = temp_.path() / "twice.zip";
    DiagnosticsExporter::exportArchive(archive, false);
    EXPECT_EQ(member(archive, "twice/events.log"), "");

    // The first export's events.log reads as empty, and the second carries the line the first
    // export logged. unzip's integrity test then confirms that the replaced file is a complete
    // archive.
    DiagnosticsExporter::exportArchive(archive, false);
    // The second archive carries the first export's event line.
    EXPECT_NE(member(archive, "twice/events.log").find("diagnostics exported to twice.zip"), std::string::npos);
    EXPECT_NE(run("unzip -tq '" + archive.string() + "'").find("No errors"), std::string::npos);
}

TEST_F(DiagnosticsExportTest, AFolderAtTheArchivePathIsKeptAndTheExportFails) {
    const fs::path folder = temp_.path() / "Desktop";
    writeFileText(folder / "keep.txt", "mine");
    // A folder at the archive path is neither replaced nor written into: the error names the
    // folder, and its file survives.
    try {
        DiagnosticsExporter::exportArchive(folder, false);
        FAIL() << "exported over a folder";
    } catch (const DiagnosticsExportError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "could not write the archive at " + folder.string() + ": a folder is already there");
    }
    EXPECT_EQ(readFileText(folder / "keep.txt"), "mine");
    EXPECT_TRUE(stagingRoots().empty());
}

TEST_F(DiagnosticsExportTest, ALinkAtTheArchivePathIsReplacedNotFollowed) {
    writeFileText(temp_.path() / "target.txt", "linked file");
    const fs::path archive = temp_.path() / "linked.zip";
    fs::create_symlink(temp_.path() / "target.txt", archive);

    // The symlink itself is replaced by a regular archive, and the file it pointed to keeps its
    // text.
    DiagnosticsExporter::exportArchive(archive, false);

    EXPECT_FALSE(fs::is_symlink(archive));
    EXPECT_EQ(readFileText(temp_.path() / "target.txt"), "linked file");
    EXPECT_EQ(members(archive).front(), "linked/");
}

TEST_F(DiagnosticsExportTest, UnwritableArchiveLocationFailsAndCleansUp) {
    const fs::path archive = temp_.path() / "no-such-folder" / "export.zip";
    // A missing parent folder fails with code 1, leaves no archive and no staging folder, and adds
    // nothing to the shared log.
    try {
        DiagnosticsExporter::exportArchive(archive, false);
        FAIL() << "wrote into a missing folder";
    } catch (const DiagnosticsExportError& error) {
        EXPECT_EQ(error.code(), 1);
        EXPECT_EQ(std::string(error.what()), "could not write the archive at " + archive.string() + ": the folder " +
                                                 archive.parent_path().string() + " does not exist");
    }
    EXPECT_FALSE(fs::exists(archive));
    EXPECT_TRUE(stagingRoots().empty());
    EXPECT_TRUE(DiagnosticsLog::shared().recent(10).empty());
}

TEST_F(DiagnosticsExportTest, CrashReportsWithoutFoldersOrMatches) {
    // recentCrashReports gives no value both when the reports folder is missing and when it is
    // empty. Once the folder holds any file, an empty list means nothing matched. Matches come
    // newest first, so the just-written Retired report comes before the one set 60 minutes back.
    EXPECT_FALSE(DiagnosticsExporter::recentCrashReports(3).has_value());
    fs::create_directories(crashes());
    EXPECT_FALSE(DiagnosticsExporter::recentCrashReports(3).has_value());
    writeFileText(crashes() / "OtherApp.ips", "x");
    const auto none = DiagnosticsExporter::recentCrashReports(3);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
    writeFileText(crashes() / "Retired" / "ZevroMonitorApp-1.ips", "x");
    writeFileText(crashes() / "zevro-monitor-app-2.ips", "x");
    setModified(crashes() / "zevro-monitor-app-2.ips", 60);
    const auto found = DiagnosticsExporter::recentCrashReports(3);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, (std::vector<fs::path>{crashes() / "Retired" / "ZevroMonitorApp-1.ips",
                                             crashes() / "zevro-monitor-app-2.ips"}));
}

TEST(DiagnosticsExporter, DefaultFilenameCarriesTheLocalMinute) {
    // The name has a fixed length. Dashes at offsets 30, 33 and 36 separate the year, month, day
    // and hour-minute parts that follow the 26-character prefix.
    const std::string name = DiagnosticsExporter::defaultFilename();
    ASSERT_EQ(name.size(), std::string("FENTO-Rovoruv-Diagnostics-2026-12-16-0412.zip").size()) << name;
    EXPECT_TRUE(name.starts_with("FENTO-Rovoruv-Diagnostics-20"));
    EXPECT_TRUE(name.ends_with(".zip"));
    EXPECT_EQ(name[30], '-');
    EXPECT_EQ(name[33], '-');
    EXPECT_EQ(name[36], '-');
}

TEST(DiagnosticsSystemLog, ToolOutputTimeLimitAndRefusals) {
    using DiagnosticsExporter::SystemLogRequest;
    // The tool's output comes back as text. A tool that cannot be started, or output that is not
    // valid UTF-8, gives no value.
    EXPECT_EQ(DiagnosticsExporter::systemLogExtract({"sh", {"-c", "printf -- '-- No entries --\\n'"}}),
              "-- No entries --\n");
    EXPECT_FALSE(DiagnosticsExporter::systemLogExtract({"zevro-no-such-tool", {}}).has_value());
    EXPECT_FALSE(DiagnosticsExporter::systemLogExtract({"sh", {"-c", "printf '\\377\\376'"}}).has_value());

    // The third request field is a timeout in seconds. At 0.2 s the sleep is cut off and a fixed
    // placeholder is returned whose text does not follow the timeout given. The whole call ends
    // well within 5 seconds.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(DiagnosticsExporter::systemLogExtract({"sleep", {"20"}, 0.2}),
              "(log show timed out after 30 s \u2014 omitted)");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(DiagnosticsSystemLog, LongOutputKeepsTheLastCharacters) {
    // 3,000,000 characters through a real pipe.
    const auto extract =
        DiagnosticsExporter::systemLogExtract({"sh", {"-c", "head -c 3000000 /dev/zero | tr '\\0' 'x'; printf END"}});
    ASSERT_TRUE(extract.has_value());
    const std::string header = "(older lines trimmed \u2014 last 2048 KB of the hour)\n";
    EXPECT_TRUE(extract->starts_with(header));
    EXPECT_EQ(extract->size(), header.size() + 2097152);
    EXPECT_TRUE(extract->ends_with("xxEND"));

    // Characters, not bytes: two-byte characters are kept whole.
    std::string accents;
    // Trimming counts characters: 2,097,153 two-byte characters lose only the first one, which is
    // two bytes. Text of exactly 2,097,152 characters comes back unchanged and without the header.
    for (int i = 0; i < 2097153; ++i) accents += "\u00E9";
    const std::string trimmed = DiagnosticsExporter::trimmedSystemLog(accents);
    EXPECT_EQ(trimmed, header + accents.substr(2));
    const std::string exact = accents.substr(2);
    EXPECT_EQ(DiagnosticsExporter::trimmedSystemLog(exact), exact);
}

TEST(DiagnosticsTail, CutsAtAByteAndSkipsWhatCannotBeRead) {
    TemporaryFolder temp("diagtail");
    writeFileText(temp.path() / "source.log", "0123456789");
    // writeTail copies the last n bytes, so 4 bytes of "0123456789" gives "6789". A missing source
    // or a FIFO source produces no output file at all.
    DiagnosticsExporter::writeTail(temp.path() / "source.log", 4, temp.path() / "tail.log");
    EXPECT_EQ(readFileText(temp.path() / "tail.log"), "6789");
    DiagnosticsExporter::writeTail(temp.path() / "missing.log", 4, temp.path() / "none.log");
    EXPECT_FALSE(fs::exists(temp.path() / "none.log"));
    ASSERT_EQ(::mkfifo((temp.path() / "fifo.log").c_str(), 0600), 0);
    DiagnosticsExporter::writeTail(temp.path() / "fifo.log", 4, temp.path() / "fifo-tail.log");
    EXPECT_FALSE(fs::exists(temp.path() / "fifo-tail.log"));
}

TEST_F(DiagnosticsExportTest, CommandLineEntryPrintsAndReturnsTheStatus) {
    const fs::path archive = temp_.path() / "export.zip";
    std::ostringstream out;
    // On success the entry prints "DIAGNOSTICS ok" with the path and returns 0. On failure it
    // prints "DIAGNOSTICS failed:" with the error text and returns 1.
    EXPECT_EQ(runExportDiagnostics(archive.string(), out), 0);
    EXPECT_EQ(out.str(), "DIAGNOSTICS ok " + archive.string() + "\n");
    const auto names = members(archive);
    EXPECT_TRUE(std::find(names.begin(), names.end(), "export/report.txt") != names.end());
    // The system log is asked for; this machine has the tool, which always answers something.
    if (fs::exists("/usr/bin/journalctl") || fs::exists("/bin/journalctl")) {
        EXPECT_TRUE(std::find(names.begin(), names.end(), "export/console.log") != names.end());
    }

    std::ostringstream failed;
    fs::create_directories(temp_.path() / "folder.zip");
    EXPECT_EQ(runExportDiagnostics((temp_.path() / "folder.zip").string(), failed), 1);
    EXPECT_EQ(failed.str(), "DIAGNOSTICS failed: could not write the archive at " +
                                (temp_.path() / "folder.zip").string() + ": a folder is already there\n");
}

TEST_F(DiagnosticsExportTest, FailuresSayWhatIsWrongWithThePath) {
    writeFileText(temp_.path() / "plain-file", "a file");
    const struct {
        fs::path archive;
        std::string why;
    } cases[] = {
        {temp_.path() / "reports/", "the path ends with \"/\" and so names a folder; add a file name such as "},
        {temp_.path() / "plain-file" / "export.zip", (temp_.path() / "plain-file").string() + " is not a folder"},
        {temp_.path() / "missing" / "export.zip", "the folder " + (temp_.path() / "missing").string() + " does not exist"},
    };
    // Each bad path gets its own reason: a trailing slash, a parent that is a plain file, or a
    // missing parent. No case leaves a staging folder behind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive.string());
        try {
            DiagnosticsExporter::exportArchive(c.archive, false);
            ADD_FAILURE() << "exported";
        } catch (const DiagnosticsExportError& error) {
            EXPECT_TRUE(std::string(error.what()).starts_with("could not write the archive at " + c.archive.string() +
                                                              ": " + c.why))
                << error.what();
        }
        EXPECT_TRUE(stagingRoots().empty());
    }
}

TEST_F(DiagnosticsExportTest, CommandLineEntryPrintsTheAbsolutePathOfARelativeArgument) {
    const fs::path previous = fs::current_path();
    fs::current_path(temp_.path());
    std::ostringstream out;
    const int status = runExportDiagnostics("relative.zip", out);
    // The working directory is restored before any check runs. The printed path is absolute even
    // though the argument was relative.
    fs::current_path(previous);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out.str(), "DIAGNOSTICS ok " + (temp_.path() / "relative.zip").string() + "\n");
    EXPECT_TRUE(fs::is_regular_file(temp_.path() / "relative.zip"));
}

}  // namespace
}  // namespace zevro
