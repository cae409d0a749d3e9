#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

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
    for (int step = 0; step < 50; ++step) store.set("volume", -0.5 * step);
    store.set("page", "outputs");
    EXPECT_TRUE(eventually([&] { return valueOnDisk(folder.path(), "main", "page") == DefaultsValue("outputs"); }));
    EXPECT_EQ(valueOnDisk(folder.path(), "main", "volume"), DefaultsValue(-24.5));

    store.removeObject("page");
    EXPECT_TRUE(eventually([&] { return !valueOnDisk(folder.path(), "main", "page"); }));
    EXPECT_EQ(valueOnDisk(folder.path(), "main", "volume"), DefaultsValue(-24.5));
}

// The store is never destroyed and never synchronised in these children:
// only the automatic writes can bring the value to the disk.
TEST(DefaultsAutosave, AStopSignalRightAfterAChangeStillWritesIt) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(::strsignal(signal));
        TemporaryFolder folder("zevro-autosave-signal");
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = startChild([&] {
            ::close(ready[0]);
            ::signal(signal, SIG_DFL);  // as a program starts, whatever the test runner set
            auto* store = new UserDefaults("main", folder.path());
            store->set("volume", -12.5);
            const char done = 1;
            if (::write(ready[1], &done, 1) != 1) return 3;
            for (;;) ::pause();
        });
        ASSERT_GT(child, 0);
        ::close(ready[1]);
        char done = 0;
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
    TemporaryFolder folder("zevro-autosave-exit");
    const ChildEnd end = runInChild([&] {
        auto* store = new UserDefaults("main", folder.path());
        store->set("dim", true);
        std::exit(7);
        return 0;
    });
    EXPECT_EQ(end.exitCode, 7);
    EXPECT_EQ(valueOnDisk(folder.path(), "main", "dim"), DefaultsValue(true));
}

}  // namespace
