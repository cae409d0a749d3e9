/*
 * Tests zipFolder against the system zipinfo and unzip tools, run through commandOutput. A folder
 * is archived under its own name as the only top-level entry, and links and special files are left
 * out. An existing target is refused and left unchanged, and a failed call leaves no file at the
 * target path.
 */
#include "Platform/Archive/ZipArchive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "Support/CommandOutput.h"
#include "Support/TemporaryFolder.h"

namespace zevro::platform {
namespace {
namespace fs = std::filesystem;
using testing_support::TemporaryFolder;

// Runs a shell command and returns its standard output as a string.
const auto& run = testing_support::commandOutput;

// Creates any missing parent folders and writes in binary mode, so the text reads back byte for
// byte.
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

TEST(ZipArchive, FolderBecomesTheOneTopLevelEntryAndReadsBackWithUnzip) {
    TemporaryFolder temp("zip");
    const fs::path folder = temp.path() / "stage" / "export";
    write(folder / "report.txt", "line one\nline two\n");
    // A 300000-byte entry in a subfolder, whose size is checked again after unzip.
    write(folder / "crash-reports" / "a.ips", std::string(300000, 'x'));
    const fs::path archive = temp.path() / "export.zip";

    zipFolder(folder, archive);

    // zipinfo -1 lists one name per line.
    const std::string listing = run("zipinfo -1 '" + archive.string() + "'");
    EXPECT_NE(listing.find("export/\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("export/report.txt\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("export/crash-reports/a.ips\n"), std::string::npos) << listing;
    // Walks the listing line by line and requires every name to start with "export/", so no entry
    // sits beside the folder. Each line ends in a newline, so after the last line start lands
    // exactly on listing.size().
    for (std::size_t start = 0; start < listing.size();) {
        const auto end = listing.find('\n', start);
        EXPECT_EQ(listing.compare(start, 7, "export/"), 0) << listing.substr(start, end - start);
        start = end + 1;
    }
    EXPECT_EQ(run("unzip -p '" + archive.string() + "' export/report.txt"), "line one\nline two\n");
    EXPECT_EQ(run("unzip -p '" + archive.string() + "' export/crash-reports/a.ips").size(), 300000u);
    // unzip -tq tests every entry and prints "No errors" when all of them pass.
    EXPECT_NE(run("unzip -tq '" + archive.string() + "'").find("No errors"), std::string::npos);
}

TEST(ZipArchive, LinksAndSpecialFilesAreLeftOut) {
    TemporaryFolder temp("zip");
    const fs::path folder = temp.path() / "export";
    write(folder / "kept.txt", "kept");
    write(temp.path() / "outside.txt", "secret");
    // The link points at a file outside the archived folder; the listing must contain no entry for
    // it.
    fs::create_symlink(temp.path() / "outside.txt", folder / "link.txt");
    // A named pipe in the folder; mkfifo must succeed for the check below to mean anything.
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    const fs::path archive = temp.path() / "out.zip";

    zipFolder(folder, archive);

    const std::string listing = run("zipinfo -1 '" + archive.string() + "'");
    EXPECT_NE(listing.find("export/kept.txt"), std::string::npos);
    EXPECT_EQ(listing.find("link.txt"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("pipe"), std::string::npos) << listing;
}

TEST(ZipArchive, RefusesAnExistingTargetAndLeavesItAlone) {
    TemporaryFolder temp("zip");
    const fs::path folder = temp.path() / "export";
    write(folder / "report.txt", "new");
    const fs::path archive = temp.path() / "export.zip";
    write(archive, "old contents");

    // zipFolder throws ZipArchiveError, and the old file's contents must be unchanged afterwards.
    EXPECT_THROW(zipFolder(folder, archive), ZipArchiveError);
    std::ifstream in(archive);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old contents");
}

TEST(ZipArchive, FailureLeavesNothingAtTheTarget) {
    TemporaryFolder temp("zip");
    const fs::path archive = temp.path() / "missing-folder" / "export.zip";
    // Two failing calls: a source folder that does not exist, and a target whose parent folder
    // does not exist. Neither may leave a file behind.
    EXPECT_THROW(zipFolder(temp.path() / "no-such-folder", temp.path() / "x.zip"), ZipArchiveError);
    EXPECT_FALSE(fs::exists(temp.path() / "x.zip"));
    fs::create_directories(temp.path() / "export");
    EXPECT_THROW(zipFolder(temp.path() / "export", archive), ZipArchiveError);
    EXPECT_FALSE(fs::exists(archive));
}

}  // namespace
}  // namespace zevro::platform
