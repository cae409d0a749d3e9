#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace zevro::testing_support {

/// Runs `body` where file permissions apply. As root (which ignores them) it
/// runs in a forked child that has dropped to the unprivileged user 65534, so
/// a read-only folder really refuses writes; state the body changes stays in
/// that child, so the body checks it itself and returns whether all held.
/// Otherwise it runs here. False when the child could not be run.
inline bool runWithFilePermissions(const std::function<bool()>& body) {
    if (::geteuid() != 0) return body();
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        bool held = false;
        try {
            held = body();
        } catch (...) {
            held = false;
        }
        ::_exit(held ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace zevro::testing_support
