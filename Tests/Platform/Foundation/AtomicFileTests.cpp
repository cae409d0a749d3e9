/*
 * Tests writeFileAtomically and removeStaleTemporaries in a fresh temporary folder per test. The
 * cases cover failed writes that keep the old file and leave nothing behind, the modes of new and
 * replaced files, writing through symbolic links, which leftover temporaries count as stale, and a
 * cleaner running alongside writes. Cases that need a file size limit or dropped root privileges
 * run in a forked child, so the test process keeps its limits and user. The fixture's listing
 * helper lets each test check that no temporary remains next to the target.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "Platform/Foundation/AtomicFile.h"
#include "Support/ChildProcess.h"
#include "Support/FileText.h"
#include "Support/TemporaryFolder.h"

using namespace zevro::platform;
using namespace zevro::testing_support;
namespace fs = std::filesystem;

namespace {

class AtomicFile : public ::testing::Test {
protected:
    TemporaryFolder folder{"zevro-atomic"};
    const fs::path root = folder.path();

    std::set<std::string> entries(const fs::path& where) const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(where)) names.insert(entry.path().filename().string());
        return names;
    }
};

// Runs as root too: the size limit stops the write whoever the user is.
TEST_F(AtomicFile, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    ZEVRO_SKIP_IF_FORK_UNSUPPORTED();
    const fs::path target = root / "routing.json";
    writeFileAtomically(target, "old");
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
    // child; 4096 bytes exceed the 64-byte limit.
    const ChildEnd end = runInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64, 64};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return kChildCannotRun;
        try {
            writeFileAtomically(target, std::string(4096, 'n'));
        } catch (const AtomicWriteError&) {
            return 0;
        }
        // Reaching here means the oversized write was reported as a success.
        return 1;
    });
    ASSERT_NE(end.exitCode, kChildCannotRun) << "cannot limit the file size";
    EXPECT_EQ(end.exitCode, 0) << "the write was not reported as failed (signal " << end.signal << ")";
    EXPECT_EQ(readFileText(target), "old");
    EXPECT_EQ(entries(root), std::set<std::string>{"routing.json"});
}

TEST_F(AtomicFile, PathUnderARegularFileFailsAndChangesNothing) {
    writeFileText(root / "plain", "content");
    // The parent of the target is a regular file, so no temporary can be made; the file and the
    // folder stay as they were.
    EXPECT_THROW(writeFileAtomically(root / "plain" / "routing.json", "x"), AtomicWriteError);
    EXPECT_EQ(readFileText(root / "plain"), "content");
    EXPECT_EQ(entries(root), std::set<std::string>{"plain"});
}

TEST_F(AtomicFile, FolderThatCannotBeFlushedIsReportedAsAFailure) {
    ZEVRO_SKIP_IF_FORK_UNSUPPORTED();
    const fs::path box = root / "box";
    fs::create_directories(box);
    ASSERT_TRUE(handToUnprivilegedUser(box));
    // Writable and searchable, but not readable: the folder cannot be opened to flush it.
    ASSERT_EQ(::chmod(box.c_str(), 0300), 0);
    const ChildEnd end = runInChild([&] {
        // Root would pass the missing read permission, so the write must run as an unprivileged
        // user.
        if (!dropRootInChild()) return kChildCannotRun;
        try {
            writeFileAtomically(box / "routing.json", "new");
        } catch (const AtomicWriteError&) {
            return 0;
        }
        return 1;
    });
    ::chmod(box.c_str(), 0700);
    if (end.exitCode == kChildCannotRun) GTEST_SKIP() << "cannot drop root privileges here";
    EXPECT_EQ(end.exitCode, 0) << "a write whose folder was not flushed was reported as success";
    // The rename itself happened.
    EXPECT_EQ(readFileText(box / "routing.json"), "new");
}

TEST_F(AtomicFile, NewFilesGetTheRequestedModeAndOnlyPrivateFilesChangeAReplacedMode) {
    struct Case {
        const char* what;
        NewFileMode mode;
        mode_t created;
        mode_t afterReplacing;  // the file was made 0640 in between
    };
    // Shared files are created 0644 and a replacement keeps the 0640 set in between; owner-only
    // files are 0600 whether created or replaced.
    const Case cases[] = {
        {"shared", NewFileMode::everyoneReads, 0644, 0640},
        {"owner only", NewFileMode::ownerOnly, 0600, 0600},
    };
    // With a zero mask the resulting bits show exactly what the writer chose.
    const mode_t savedMask = ::umask(0);  // the writer must not depend on the caller's mask
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path target = root / (std::string(c.what) + ".json");
        writeFileAtomically(target, "first", c.mode);
        struct stat status {};
        ASSERT_EQ(::stat(target.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.created);
        ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
        writeFileAtomically(target, "second", c.mode);
        ASSERT_EQ(::stat(target.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.afterReplacing);
        EXPECT_EQ(readFileText(target), "second");
    }
    ::umask(savedMask);
}

TEST_F(AtomicFile, SymbolicLinksAreWrittenThrough) {
    fs::create_directories(root / "real");
    writeFileText(root / "real" / "target.json", "old");
    struct Case {
        const char* what;
        fs::path link;
        fs::path pointsTo;
        fs::path finalFile;
    };
    // The relative link is resolved from the link's own folder; the second link reaches the file
    // through the first; the dangling link makes its target get created.
    const Case cases[] = {
        {"relative link", root / "routing.json", "real/target.json", root / "real" / "target.json"},
        {"link to a link", root / "second.json", root / "routing.json", root / "real" / "target.json"},
        {"dangling link", root / "dangling.json", root / "real" / "created.json", root / "real" / "created.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_symlink(c.pointsTo, c.link);
        writeFileAtomically(c.link, c.what);
        // The link itself is still a link with its original contents; only the file it leads to
        // changed.
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(c.link)));
        EXPECT_EQ(fs::read_symlink(c.link), c.pointsTo);
        EXPECT_EQ(readFileText(c.finalFile), c.what);
    }
    // Only the two written files remain: no temporary was left beside either.
    EXPECT_EQ(entries(root / "real"), (std::set<std::string>{"created.json", "target.json"}));

    fs::create_symlink("loop-b", root / "loop-a");
    fs::create_symlink("loop-a", root / "loop-b");
    // Links that point at each other never lead to a file, so the write fails and the link is
    // kept.
    EXPECT_THROW(writeFileAtomically(root / "loop-a", "x"), AtomicWriteError);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(root / "loop-a")));
}

TEST_F(AtomicFile, StaleTemporariesAreRemovedAndLiveOnesKept) {
    fs::create_directories(root / "real");
    // The target is a link, so temporaries are looked for beside the resolved file in real, not in
    // root.
    fs::create_symlink("real/routing.json", root / "routing.json");
    const fs::path real = root / "real";
    writeFileText(real / ".routing.json.AbC123", "stale");
    fs::create_directories(real / ".routing.json.dIr456" / "inside");
    writeFileText(real / ".routing.json.LiVe78", "being written");
    // Names that are not this program's temporaries of this file stay.
    writeFileText(real / ".routing.json.toolong1", "x");
    // Unlike the removed names, these have a seven-character suffix, a hyphen, or another file's
    // prefix.
    writeFileText(real / ".routing.json.ab-123", "x");
    writeFileText(real / ".other.json.AbC123", "x");
    writeFileText(real / "routing.json", "{}");
    const int live = ::open((real / ".routing.json.LiVe78").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    // A temporary held under an exclusive flock counts as live and is skipped.
    ASSERT_EQ(::flock(live, LOCK_EX), 0);

    // Two are stale: the AbC123 file and the dIr456 folder with its contents.
    EXPECT_EQ(removeStaleTemporaries(root / "routing.json"), 2u);
    EXPECT_EQ(entries(real), (std::set<std::string>{".routing.json.LiVe78", ".routing.json.toolong1",
                                                    ".routing.json.ab-123", ".other.json.AbC123", "routing.json"}));
    ::close(live);
    // With the lock released by close, the LiVe78 temporary is now stale too.
    EXPECT_EQ(removeStaleTemporaries(root / "routing.json"), 1u);
    // A target whose folder does not exist yields zero rather than an error.
    EXPECT_EQ(removeStaleTemporaries(root / "missing" / "routing.json"), 0u);
}

TEST_F(AtomicFile, CleaningNeverBreaksAWriteInProgress) {
    const fs::path target = root / "routing.json";
    std::atomic<bool> writing{true};
    std::thread cleaner([&] {
        while (writing) removeStaleTemporaries(target);
    });
    int failures = 0;
    for (int n = 0; n < 150; ++n) {
        try {
            writeFileAtomically(target, std::to_string(n));
        } catch (const AtomicWriteError&) {
            ++failures;
        }
    }
    writing = false;
    cleaner.join();
    EXPECT_EQ(failures, 0);
    // All 150 writes succeeded, the last one's content is in place, and no temporary is left.
    EXPECT_EQ(readFileText(target), "149");
    EXPECT_EQ(entries(root), std::set<std::string>{"routing.json"});
}

}  // namespace
