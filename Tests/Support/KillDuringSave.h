#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Support/ChildProcess.h"

namespace zevro::testing_support {

/// Kills a writer at arbitrary moments while it saves over and over. Each
/// round forks a child that calls `save(n)` for n = 0, 1, 2, … without end,
/// waits for its first complete save, kills it with SIGKILL after a random
/// pause and then calls `check(round)` to inspect what it left. The kill
/// point is random; nothing is asserted about time. Stops at the first fatal
/// failure.
inline void killDuringSaveRounds(int rounds, unsigned seed, const std::function<void(unsigned n)>& save,
                                 const std::function<void(int round)>& check) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delayMicroseconds(0, 8000);
    for (int round = 0; round < rounds; ++round) {
        int started[2];
        ASSERT_EQ(::pipe(started), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(started[0]);
            for (unsigned n = 0;; ++n) {
                try {
                    save(n);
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
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own, status " << status;
        check(round);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

/// What a writer killed between creating its temporary beside `target` and
/// renaming it leaves: a file named like the temporary that nobody holds.
/// Kills land where they land; this one is certain.
inline void plantAbandonedTemporary(const std::filesystem::path& target) {
    std::filesystem::create_directories(target.parent_path());
    std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    ASSERT_GE(fd, 0) << pattern;
    ASSERT_EQ(::write(fd, "{", 1), 1);
    ::close(fd);
}

/// Names in `folder` that look like what a writer leaves while it works:
/// hidden files and folders (".<target>.XXXXXX") and "*.tmp" files.
inline std::vector<std::string> leftoverTemporaries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(".") || name.ends_with(".tmp")) names.push_back(name);
    }
    return names;
}

}  // namespace zevro::testing_support
