/*
 * Checks that UserDefaults writes changes to disk by itself, without synchronize. This is tested
 * under a virtual clock in process, in forked children that are stopped by a signal or call exit,
 * and in batches of spawned helper processes that quit right after a change. Results are read with
 * domainOnDisk from the JSON files, so each check sees what a fresh process would load. Children
 * hold their store through a pointer that is never deleted, so no destructor can flush it.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/Clock.h"
#include "DomainFile.h"
#include "Support/ChildProcess.h"
#include "Support/Polling.h"
#include "Support/TemporaryFolder.h"

using namespace zevro::platform;
using namespace zevro::testing_support;
namespace fs = std::filesystem;

namespace {

// The stored value of key in folder/suite.json; nullopt when the file is missing, undecodable, or
// lacks the key.
std::optional<DefaultsValue> valueOnDisk(const fs::path& folder, const std::string& suite, const std::string& key) {
    const auto domain = domainOnDisk(folder / (suite + ".json"));
    if (!domain || !domain->contains(key)) return std::nullopt;
    return domain->at(key);
}

TEST(DefaultsAutosave, ChangesReachTheDiskWithoutSynchronize) {
    TemporaryFolder folder("zevro-autosave");
    // Virtual time: the delay costs no real time.
    ScopedVirtualClock clock;
    UserDefaults store("main", folder.path());
    // Fifty quick changes; the last is -0.5 × 49 = -24.5, so the disk must hold the final value,
    // not an intermediate one.
    for (int step = 0; step < 50; ++step) store.set("volume", -0.5 * step);
    store.set("page", "outputs");
    // eventually polls until page appears; volume was set before page, so it is checked directly
    // afterwards.
    EXPECT_TRUE(eventually([&] { return valueOnDisk(folder.path(), "main", "page") == DefaultsValue("outputs"); }));
    EXPECT_EQ(valueOnDisk(folder.path(), "main", "volume"), DefaultsValue(-24.5));

    store.removeObject("page");
    // A removal must reach the disk as well, leaving the other key in place.
    EXPECT_TRUE(eventually([&] { return !valueOnDisk(folder.path(), "main", "page"); }));
    EXPECT_EQ(valueOnDisk(folder.path(), "main", "volume"), DefaultsValue(-24.5));
}

// The store is never destroyed and never synchronised in these children:
// only the automatic writes can bring the value to the disk.
TEST(DefaultsAutosave, AStopSignalRightAfterAChangeStillWritesIt) {
    ZEVRO_SKIP_IF_FORK_UNSUPPORTED();
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        TemporaryFolder folder("zevro-autosave-signal");
        int ready[2];
        // The pipe lets the parent wait until set has returned in the child, so the signal arrives
        // right after the change.
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = startChild([&] {
            ::close(ready[0]);
            ::signal(signal, SIG_DFL);  // as a program starts, whatever the test runner set
            // Allocated with new and never deleted, so no destructor can write the value.
            auto* store = new UserDefaults("main", folder.path());
            store->set("volume", -12.5);
            const char done = 1;
            if (::write(ready[1], &done, 1) != 1) return 3;
            // The child waits here until the signal ends it.
            for (;;) ::pause();
        });
        ASSERT_GT(child, 0);
        ::close(ready[1]);
        char done = 0;
        // Blocks until the child reports that the change was made.
        ASSERT_EQ(::read(ready[0], &done, 1), 1);
        ::close(ready[0]);
        ::kill(child, signal);
        const ChildEnd end = waitForChild(child);
        // The process still ends by the signal, as it would have without the handlers.
        EXPECT_EQ(end.signal, signal) << "exit code " << end.exitCode;
        EXPECT_EQ(valueOnDisk(folder.path(), "main", "volume"), DefaultsValue(-12.5));
    }
}

TEST(DefaultsAutosave, ExitWritesWhatIsStillWaiting) {
    ZEVRO_SKIP_IF_FORK_UNSUPPORTED();
    TemporaryFolder folder("zevro-autosave-exit");
    const ChildEnd end = runInChild([&] {
        auto* store = new UserDefaults("main", folder.path());
        store->set("dim", true);
        // exit runs exit-time handlers but no destructor of the leaked store; the return only
        // gives the lambda its int type.
        std::exit(7);
        return 0;
    });
    // The child's own exit status must come through unchanged.
    EXPECT_EQ(end.exitCode, 7);
    EXPECT_EQ(valueOnDisk(folder.path(), "main", "dim"), DefaultsValue(true));
}

extern "C" char** environ;

/// Starts the quit-after-a-change program with its preferences in `folder`.
pid_t startQuitAfterChange(const fs::path& folder, const std::string& last) {
    // Pointing XDG_CONFIG_HOME at the folder keeps the child's preferences inside it; any
    // inherited entry is dropped below, so only this one is present. The 16 passed to strncmp is
    // the length of "XDG_CONFIG_HOME=".
    std::vector<std::string> environment{"XDG_CONFIG_HOME=" + folder.string()};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "XDG_CONFIG_HOME=", 16) != 0) environment.emplace_back(*entry);
    }
    std::vector<char*> envp;
    // envp points into the strings held by environment, so environment must stay alive until
    // posix_spawn returns.
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = ZEVRO_QUIT_AFTER_PREFERENCE_CHANGE;
    std::string argument = last;
    std::string kept = "kept";  // a store never destroyed: only the automatic writes save it
    char* argv[] = {program.data(), argument.data(), kept.data(), nullptr};
    pid_t child = -1;
    // posix_spawn does not search PATH, so program must be a usable path; on failure -1 is
    // returned.
    if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    return child;
}

/// The value of "last" in the one preferences file below `folder`.
std::optional<DefaultsValue> lastValueBelow(const fs::path& folder) {
    // The search is recursive, because the helper program chooses where below the config home its
    // file goes; the first JSON file holding "last" wins.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().extension() != ".json") continue;
        const auto domain = domainOnDisk(entry.path());
        if (domain && domain->contains("last")) return domain->at("last");
    }
    return std::nullopt;
}

// A quit right after a change, while the automatic write may be between
// rounds, must neither crash nor lose the change. Fresh processes, so
// nothing the test runner did beforehand shapes the order of exit.
TEST(DefaultsAutosave, QuitRightAfterAChangeNeverCrashesNorLosesIt) {
    constexpr int kRuns = 200;
    constexpr int kAtOnce = 8;
    int crashes = 0;
    int lost = 0;
    std::string firstCrash;
    std::string firstLoss;
    // Runs 200 processes in batches of 8 at once, which makes 25 batches.
    for (int first = 0; first < kRuns; first += kAtOnce) {
        // Each folder is kept beside its pid so it outlives the child until the result has been
        // read.
        std::vector<std::pair<pid_t, std::unique_ptr<TemporaryFolder>>> running;
        for (int run = first; run < std::min(kRuns, first + kAtOnce); ++run) {
            auto folder = std::make_unique<TemporaryFolder>("zevro-autosave-quit-" + std::to_string(run));
            const pid_t child = startQuitAfterChange(folder->path(), "run " + std::to_string(run));
            ASSERT_GT(child, 0) << "cannot start " << ZEVRO_QUIT_AFTER_PREFERENCE_CHANGE;
            running.emplace_back(child, std::move(folder));
        }
        for (std::size_t i = 0; i < running.size(); ++i) {
            const int run = first + static_cast<int>(i);
            const ChildEnd end = waitForChild(running[i].first);
            // Any signal or non-zero exit counts as a crash; only the first one is described in
            // the failure message.
            if (end.signal != 0 || end.exitCode != 0) {
                ++crashes;
                if (firstCrash.empty()) {
                    firstCrash = "run " + std::to_string(run) + " ended with signal " + std::to_string(end.signal) +
                                   ", exit code " + std::to_string(end.exitCode);
                }
            }
            // Each run stored "run N" as its last value, so anything else, including no file,
            // counts as a lost change.
            if (lastValueBelow(running[i].second->path()) != DefaultsValue("run " + std::to_string(run))) {
                ++lost;
                if (firstLoss.empty()) firstLoss = "run " + std::to_string(run) + " lost its last change";
            }
        }
    }
    EXPECT_EQ(crashes, 0) << firstCrash;
    EXPECT_EQ(lost, 0) << firstLoss;
    // Records the number of runs in the test report.
    RecordProperty("runs", kRuns);
}

}  // namespace
