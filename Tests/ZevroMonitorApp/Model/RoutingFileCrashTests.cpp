#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "ZevroMonitorApp/Model/RoutingModel.h"

using namespace zevro;
namespace fs = std::filesystem;

namespace {

RoutingConfig largeConfig(int sources, float trim) {
    RoutingConfig config = RoutingModel::makeDefaultConfig({{1, "IN", "Interface", 64, 64}}, std::nullopt);
    for (int i = 0; i < sources; ++i) {
        Source s("extra_" + std::to_string(i), "Extra", "9.2.6", std::vector<std::int64_t>(17, i % 64));
        s.trimDB = trim;
        config.inputBus.sources.push_back(s);
        config.outputBus.monitors.push_back(Rovoruv("out_" + std::to_string(i), "Out", "9.1.6", {}));
    }
    return config;
}

// A writer killed at arbitrary moments while saving over and over must leave
// either no file (before its first save) or one complete configuration.
TEST(RoutingFileCrashSafety, KilledWriterNeverLeavesATornFile) {
    std::string pattern = (fs::temp_directory_path() / "zevro-crash-XXXXXX").string();
    const fs::path folder = ::mkdtemp(pattern.data());
    const fs::path file = folder / "routing.json";
    const RoutingConfig small = largeConfig(2, -1.5f);
    const RoutingConfig large = largeConfig(12, -23.1f);

    std::mt19937 random(20261216);
    std::uniform_int_distribution<int> delayMicroseconds(0, 8000);
    int intact = 0;
    for (int round = 0; round < 40; ++round) {
        int started[2];
        ASSERT_EQ(::pipe(started), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(started[0]);
            for (unsigned n = 0;; ++n) {
                try {
                    RoutingModel::saveConfig(n % 2 ? large : small, file);
                } catch (...) {
                    ::_exit(3);
                }
                if (n == 0) {
                    const char ready = 1;
                    if (::write(started[1], &ready, 1) != 1) ::_exit(4);
                    ::close(started[1]);
                }
            }
        }
        ::close(started[1]);
        // Wait for one complete save so later kills land inside the following ones.
        char ready = 0;
        const ssize_t got = ::read(started[0], &ready, 1);
        ::close(started[0]);
        ASSERT_EQ(got, 1) << "the writer failed before its first save";
        // The kill point is random; nothing is asserted about time.
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own, status " << status;
        ASSERT_GT(fs::file_size(file), 0u) << "round " << round;
        RoutingConfig read;
        ASSERT_NO_THROW(read = RoutingModel::loadConfig(file)) << "round " << round;
        EXPECT_TRUE(read == small || read == large) << "round " << round;
        ++intact;
    }
    EXPECT_EQ(intact, 40);
    fs::remove_all(folder);
}

}  // namespace
