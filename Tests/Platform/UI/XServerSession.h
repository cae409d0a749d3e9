#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace zevro::testing_support {

/// `fork`, with a child that is killed when this process ends, even after
/// a crash, so servers started for a test never outlive it.
inline pid_t forkTiedToParent() {
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(126);
    }
    return pid;
}

/// A private X server (Xvfb) for this test process, on a display number it
/// picks itself, so parallel test processes never share one. It dies with
/// the process even after a crash (parent-death signal); `stop` ends it
/// at the end of the run.
class XServerSession {
public:
    /// Starts the server on first use; null when Xvfb cannot start (why:
    /// `failure()`).
    static XServerSession* shared() {
        static XServerSession session;
        return session.display_.empty() ? nullptr : &session;
    }
    static const std::string& failure() { return failureText(); }

    const std::string& display() const { return display_; }

    /// Ends the server and waits for it. GTK must no longer use the display.
    static void stop() {
        XServerSession* session = startedSession();
        if (!session || session->pid_ <= 0) return;
        ::kill(session->pid_, SIGTERM);
        int status = 0;
        while (::waitpid(session->pid_, &status, 0) < 0 && errno == EINTR) {
        }
        session->pid_ = -1;
        std::error_code ignored;
        if (!session->dataHome_.empty()) std::filesystem::remove_all(session->dataHome_, ignored);
    }

private:
    static std::string& failureText() {
        static std::string text;
        return text;
    }
    static XServerSession*& startedSession() {
        static XServerSession* session = nullptr;
        return session;
    }

    XServerSession() {
        int fds[2];
        if (::pipe(fds) != 0) {
            failureText() = "no pipe for Xvfb's display number";
            return;
        }
        pid_ = forkTiedToParent();
        if (pid_ == 0) {
            ::close(fds[0]);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        if (pid_ < 0) {
            ::close(fds[0]);
            failureText() = "cannot fork for Xvfb";
            return;
        }
        // Xvfb writes the display number it chose once it accepts clients.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (number.find('\n') == std::string::npos && ::poll(&p, 1, 15000) > 0) {
            char buffer[16];
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            number.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
        while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
        if (number.empty()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
            failureText() = "Xvfb did not start (is the xvfb package installed?)";
            return;
        }
        display_ = ":" + number;
        ::setenv("DISPLAY", display_.c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("GDK_BACKEND", "x11", 1);
        // No session bus, settings daemon or accessibility bus on a bare server.
        ::setenv("GSETTINGS_BACKEND", "memory", 1);
        ::setenv("GTK_A11Y", "none", 1);
        ::setenv("NO_AT_BRIDGE", "1", 1);
        // The file chooser records recent files: keep them out of the user's.
        char data[] = "/tmp/zevro-desktop-data-XXXXXX";
        if (::mkdtemp(data)) {
            dataHome_ = data;
            ::setenv("XDG_DATA_HOME", data, 1);
        }
        startedSession() = this;
    }

    pid_t pid_ = -1;
    std::string display_;
    std::string dataHome_;
};

/// A program run on the test's X server (xdotool), started without waiting.
inline std::optional<pid_t> spawnTool(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Their output (window ids, versions) means nothing to the test log.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return std::nullopt;
    return pid;
}

/// The exit code of a spawned program; -1 when it did not exit normally.
inline int waitTool(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline int runTool(const std::vector<std::string>& arguments) {
    const auto pid = spawnTool(arguments);
    return pid ? waitTool(*pid) : -1;
}

/// What a program run to its end wrote to its output; null when it could
/// not start or did not exit with 0.
inline std::optional<std::string> toolOutput(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    ::posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = -1;
    const int failed = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string output;
    if (failed == 0) {
        char buffer[256];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (failed != 0 || waitTool(pid) != 0) return std::nullopt;
    return output;
}

}  // namespace zevro::testing_support
