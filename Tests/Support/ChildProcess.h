#pragma once

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

namespace zevro::testing_support {

/// How a child process ended.
struct ChildEnd {
    int exitCode = -1;  ///< -1 when it was killed
    int signal = 0;     ///< the signal that killed it, 0 when it exited
};

/// Starts `body` in a forked child whose exit code is its result (an
/// exception gives 125). For what a test cannot do to its own process:
/// resource limits, dropped privileges, being stopped by a signal.
inline pid_t startChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        int code = 125;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    return child;
}

inline ChildEnd waitForChild(pid_t child) {
    if (child < 0) return {};
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return {};
    }
    if (WIFSIGNALED(status)) return {-1, WTERMSIG(status)};
    return {WEXITSTATUS(status), 0};
}

inline ChildEnd runInChild(const std::function<int()>& body) { return waitForChild(startChild(body)); }

/// The user "nobody", whose permissions root would bypass.
inline constexpr uid_t kUnprivilegedUser = 65534;

/// Gives `path` to the unprivileged user when running as root, so a child
/// that drops to that user can work in it.
inline bool handToUnprivilegedUser(const std::filesystem::path& path) {
    return ::geteuid() != 0 || ::chown(path.c_str(), kUnprivilegedUser, kUnprivilegedUser) == 0;
}

/// In a child: drops root to the unprivileged user so permission checks
/// apply (a non-root run already has them). False when that is impossible.
inline bool dropRootInChild() {
    if (::geteuid() != 0) return true;
    return ::setgroups(0, nullptr) == 0 && ::setgid(kUnprivilegedUser) == 0 && ::setuid(kUnprivilegedUser) == 0;
}

/// In a child: makes the lowest free descriptor the limit, so every open
/// fails with EMFILE. False under a sanitizer, whose runtime needs free
/// descriptors for its own checks and would report false errors.
inline bool exhaustDescriptorsInChild() {
#ifdef ZEVRO_SANITIZED
    return false;
#else
    const int lowest = ::dup(0);
    ::close(lowest);
    const rlimit limit{static_cast<rlim_t>(lowest), static_cast<rlim_t>(lowest)};
    return lowest > 0 && ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
#endif
}

/// ThreadSanitizer cannot follow a fork once threads have started (the child
/// may hang in its runtime or report what it cannot see): tests that fork
/// are skipped under it, saying so.
#ifdef ZEVRO_SANITIZED_THREAD
inline constexpr bool kForkUnsupported = true;
#else
inline constexpr bool kForkUnsupported = false;
#endif
#define ZEVRO_SKIP_IF_FORK_UNSUPPORTED()                                            \
    if (::zevro::testing_support::kForkUnsupported)                               \
    GTEST_SKIP() << "forks after threads have started, which ThreadSanitizer cannot follow"

/// Why a case that needs a child could not run here, for the skip message.
inline constexpr const char* kChildCannotRunReason =
    "no unprivileged user to drop to, or descriptors cannot be exhausted under a sanitizer";

/// Exit code of a child that could not set itself up; the test is then skipped.
inline constexpr int kChildCannotRun = 124;

}  // namespace zevro::testing_support
