/*
 * Exercises the file helpers on real files in a fresh temporary folder for each test. The helpers
 * cover reading regular files under a size limit with a status or error code, flushing to disk,
 * renaming and creating without replacing, and moving a file aside under a free suffixed name.
 * Each test builds its files under the fixture's root. It then checks both the returned result and
 * what is left on disk, so a helper that reports success but damages a neighbouring file still
 * fails.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/FileAccess.h"
#include "Support/FileText.h"
#include "Support/TemporaryFolder.h"

using namespace zevro::platform;
namespace fs = std::filesystem;
using zevro::testing_support::readFileText;
using zevro::testing_support::writeFileText;

namespace {

// Each test gets its own folder. root is taken from it after folder is built, because members
// initialise in declaration order.
class FileAccess : public ::testing::Test {
protected:
    zevro::testing_support::TemporaryFolder folder{"zevro-file-access"};
    const fs::path root = folder.path();
};

TEST_F(FileAccess, ReadsRegularFilesAndReportsEverythingElse) {
    writeFileText(root / "scene.json", "{\"a\":1}");
    const FileReadResult read = readRegularFile(root / "scene.json");
    EXPECT_TRUE(read.ok());
    EXPECT_EQ(read.contents, "{\"a\":1}");

    EXPECT_EQ(readRegularFile(root / "absent.json").status, FileReadStatus::missing);
    // The missing case also carries the raw errno, so a caller can tell why the read failed beyond
    // the status.
    EXPECT_EQ(readRegularFile(root / "absent.json").errorCode, ENOENT);

    fs::create_directories(root / "folder.json");
    EXPECT_EQ(readRegularFile(root / "folder.json").status, FileReadStatus::notRegularFile);

    // A FIFO nobody writes to would block a plain open() forever.
    ASSERT_EQ(::mkfifo((root / "fifo.json").c_str(), 0644), 0);
    // The call must return notRegularFile rather than hang, since nothing ever opens this FIFO for
    // writing.
    EXPECT_EQ(readRegularFile(root / "fifo.json").status, FileReadStatus::notRegularFile);
}

TEST_F(FileAccess, SyncToDiskFlushesFilesAndFoldersAndReportsWhatFails) {
    writeFileText(root / "routing.json", "{}");
    fs::create_directories(root / "sub");
    EXPECT_EQ(syncToDisk(root / "routing.json"), 0);
    EXPECT_EQ(syncToDisk(root / "sub"), 0);
    // The non-throwing form returns 0 on success and the errno otherwise.
    EXPECT_EQ(syncToDisk(root / "absent"), ENOENT);
    EXPECT_NO_THROW(syncToDiskOrThrow(root / "sub"));
    try {
        syncToDiskOrThrow(root / "absent");
        ADD_FAILURE() << "a missing path was flushed";
    } catch (const std::system_error& failure) {
        EXPECT_EQ(failure.code().value(), ENOENT);
        // The message must name the path, checked here by finding "absent" in what().
        EXPECT_NE(std::string(failure.what()).find("absent"), std::string::npos);
    }
}

TEST_F(FileAccess, RefusesFilesOverTheLimitWithoutReadingThem) {
    writeFileText(root / "big.json", std::string(1025, 'x'));
    // The limit is inclusive: a 1025-byte file is refused at 1024 and accepted at 1025.
    EXPECT_EQ(readRegularFile(root / "big.json", 1024).status, FileReadStatus::tooLarge);
    EXPECT_TRUE(readRegularFile(root / "big.json", 1025).ok());
    // A sparse file reports its size at once; nothing of it is read.
    {
        const int fd = ::open((root / "sparse.json").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // off_t{4} << 30 makes a 4 GiB file without writing its bytes. That is far over the 16 MiB
        // limit (16 << 20) below, so reading before checking the size would make this test slow or
        // exhaust memory.
        ASSERT_EQ(::ftruncate(fd, off_t{4} << 30), 0);
        ::close(fd);
    }
    EXPECT_EQ(readRegularFile(root / "sparse.json", 16 << 20).status, FileReadStatus::tooLarge);
}

TEST_F(FileAccess, ThrowingReadCarriesTheReason) {
    fs::create_directories(root / "folder.json");
    writeFileText(root / "big.json", std::string(10, 'x'));
    // Returns the errno carried by the thrown system_error, or 0 when the read succeeds.
    const auto codeOf = [](const fs::path& file, std::size_t limit) {
        try {
            readRegularFileOrThrow(file, limit);
        } catch (const std::system_error& error) {
            return error.code().value();
        }
        return 0;
    };
    EXPECT_EQ(codeOf(root / "absent.json", 100), ENOENT);
    // The throwing form maps a folder to EINVAL and an oversized file to EFBIG, where the
    // non-throwing form reports statuses.
    EXPECT_EQ(codeOf(root / "folder.json", 100), EINVAL);
    EXPECT_EQ(codeOf(root / "big.json", 5), EFBIG);
    EXPECT_EQ(readRegularFileOrThrow(root / "big.json", 10), std::string(10, 'x'));
}

TEST_F(FileAccess, RenameWithoutReplacingNeverTakesAnExistingName) {
    writeFileText(root / "new.tmp", "new");
    writeFileText(root / "taken.json", "foreign");
    try {
        renameWithoutReplacing(root / "new.tmp", root / "taken.json");
        FAIL() << "an existing file was replaced";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), EEXIST);
    }
    // After the refused rename both files keep their contents: neither the target nor the source
    // was touched.
    EXPECT_EQ(readFileText(root / "taken.json"), "foreign");
    EXPECT_EQ(readFileText(root / "new.tmp"), "new");

    renameWithoutReplacing(root / "new.tmp", root / "free.json");
    EXPECT_EQ(readFileText(root / "free.json"), "new");
    EXPECT_FALSE(fs::exists(root / "new.tmp"));
}

TEST_F(FileAccess, NewFilesAreCreatedOnlyWhereNothingIs) {
    writeNewFileDurably(root / "a.tmp", "first");
    EXPECT_EQ(readFileText(root / "a.tmp"), "first");
    // A second durable write to an existing name throws and leaves the first content in place.
    EXPECT_THROW(writeNewFileDurably(root / "a.tmp", "second"), AtomicWriteError);
    EXPECT_EQ(readFileText(root / "a.tmp"), "first");
}

TEST_F(FileAccess, MoveAsideWithSuffixKeepsTheFileNameAndNeverOverwrites) {
    writeFileText(root / "hotkeys.json", "a");
    EXPECT_EQ(moveAsideWithSuffix(root / "hotkeys.json", ".unreadable-X"), root / "hotkeys.json.unreadable-X");
    writeFileText(root / "hotkeys.json", "b");
    // When the suffixed name is taken, "-1" is appended after the suffix rather than overwriting
    // the earlier aside file.
    EXPECT_EQ(moveAsideWithSuffix(root / "hotkeys.json", ".unreadable-X"), root / "hotkeys.json.unreadable-X-1");
    EXPECT_EQ(readFileText(root / "hotkeys.json.unreadable-X"), "a");
    EXPECT_EQ(readFileText(root / "hotkeys.json.unreadable-X-1"), "b");
    EXPECT_FALSE(fs::exists(root / "hotkeys.json"));
}

}  // namespace
