/*
 * Checks folder resolution in Paths and two file helpers, each test inside a fresh temporary
 * folder provided by the fixture. Paths must follow an isolated root or an absolute
 * XDG_CONFIG_HOME. writeFileAtomically must create missing folders, keep the file's mode, leave no
 * temporary files, and leave the old content in place when it fails. moveAside must never
 * overwrite an existing file.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Paths/Paths.h"
#include "Support/ChildProcess.h"
#include "Support/FileText.h"
#include "Support/TemporaryFolder.h"

using namespace zevro::platform;
namespace fs = std::filesystem;
using namespace zevro::testing_support;

namespace {

class TempFolder : public ::testing::Test {
protected:
    zevro::testing_support::TemporaryFolder folder{"zevro-paths"};
    // Read once from the folder so every test builds its paths from the same root.
    const fs::path root = folder.path();
};

TEST_F(TempFolder, IsolatedRootRedirectsEveryFolder) {
    ScopedIsolatedPaths isolated(root);
    // Under an isolated root, configuration goes to `config`, logs to `state`, and home is the
    // root itself.
    EXPECT_EQ(Paths::applicationSupport(), root / "config");
    EXPECT_EQ(Paths::logs(), root / "state");
    EXPECT_EQ(Paths::home(), root);
}

TEST_F(TempFolder, XdgVariablesAreHonouredAndRelativeOnesIgnored) {
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    // The value is copied before setenv because a later setenv may invalidate the pointer getenv
    // returned.
    std::string saved = savedConfig ? savedConfig : "";
    ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    EXPECT_EQ(Paths::applicationSupport(), root);
    ::setenv("XDG_CONFIG_HOME", "relative/path", 1);
    // A relative value is ignored and the fallback is `.config` under home; the original variable
    // is restored afterwards.
    EXPECT_EQ(Paths::applicationSupport(), Paths::home() / ".config");
    if (savedConfig) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(TempFolder, AtomicWriteCreatesFolderReplacesAndLeavesNoTemporaries) {
    const fs::path target = root / "sub" / "routing.json";
    writeFileAtomically(target, "first");
    EXPECT_EQ(readFileText(target), "first");
    ::chmod(target.c_str(), 0600);
    // Replacement keeps the 0600 mode set by chmod, and the folder ends up holding only the
    // target, so no temporary file is left behind.
    writeFileAtomically(target, "second");
    EXPECT_EQ(readFileText(target), "second");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(root / "sub")) ++entries;
    EXPECT_EQ(entries, 1);
}

// In a child that drops root, so folder permissions apply in CI too.
TEST_F(TempFolder, AtomicWriteIntoUnwritableFolderFailsAndKeepsOldFile) {
    ZEVRO_SKIP_IF_FORK_UNSUPPORTED();
    const fs::path target = root / "routing.json";
    writeFileAtomically(target, "old");
    // With the folder at 0500 an unprivileged user cannot create files in it. The child returns 0
    // when the write throws, 1 when it succeeds, and kChildCannotRun when it cannot drop root,
    // which skips the test.
    ASSERT_TRUE(handToUnprivilegedUser(root));
    ::chmod(root.c_str(), 0500);
    const ChildEnd end = runInChild([&] {
        if (!dropRootInChild()) return kChildCannotRun;
        try {
            writeFileAtomically(target, "new");
        } catch (const AtomicWriteError&) {
            return 0;
        }
        return 1;
    });
    ::chmod(root.c_str(), 0700);
    if (end.exitCode == kChildCannotRun) GTEST_SKIP() << "cannot drop root privileges here";
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_EQ(readFileText(target), "old");
}

TEST_F(TempFolder, AtomicWriteOverAFolderFails) {
    fs::create_directories(root / "routing.json");
    EXPECT_THROW(writeFileAtomically(root / "routing.json", "x"), AtomicWriteError);
}

TEST_F(TempFolder, MoveAsideNeverOverwrites) {
    const fs::path file = root / "routing.json";
    writeFileAtomically(file, "a");
    // The tag goes between the stem and the extension. When that name is taken the next file gets
    // "-1", and the moved file no longer exists at its old path.
    const fs::path first = moveAside(file, "unreadable");
    EXPECT_EQ(first, root / "routing.unreadable.json");
    writeFileAtomically(file, "b");
    const fs::path second = moveAside(file, "unreadable");
    EXPECT_EQ(second, root / "routing.unreadable-1.json");
    EXPECT_EQ(readFileText(first), "a");
    EXPECT_EQ(readFileText(second), "b");
    EXPECT_FALSE(fs::exists(file));
}

}  // namespace
