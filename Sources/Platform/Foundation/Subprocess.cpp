/*
 * Starts a child program with standard input and error on /dev/null and standard output feeding a
 * pipe, then lets the caller read, signal and reap it. The constructor hands the pipe's read end
 * to output_ and the child's id to pid_. The first wait records the status and sets reaped_. After
 * that, terminate, kill and the destructor leave the pid alone, so a reused id is never signalled.
 */
#include "Platform/Foundation/Subprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

extern char** environ;

namespace zevro::platform {

Subprocess::Subprocess(const std::string& program, const std::vector<std::string>& arguments) {
    int pipeFDs[2];
    // O_CLOEXEC keeps both pipe ends out of the child; the dup2 action gives the child's stdout a
    // fresh descriptor without that flag.
    if (::pipe2(pipeFDs, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFDs[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const int result = ::posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFDs[1]);
    if (result != 0) {
        ::close(pipeFDs[0]);
        pid_ = -1;
        throw std::system_error(result, std::generic_category(), "cannot start " + program);
    }
    output_ = pipeFDs[0];
}

Subprocess::~Subprocess() {
    // A child still running is killed and then reaped, so no zombie is left behind.
    if (pid_ > 0 && !reaped_) {
        kill();
        wait();
    }
    if (output_ >= 0) ::close(output_);
}

std::string Subprocess::readOutputToEnd() {
    std::string result;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(output_, buffer, sizeof buffer);
        if (count > 0) {
            result.append(buffer, static_cast<std::size_t>(count));
        } else if (count == 0) {
            return result;
        } else if (errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "read");
        }
    }
}

void Subprocess::terminate() {
    if (pid_ > 0 && !reaped_) ::kill(pid_, SIGTERM);
}

void Subprocess::kill() {
    if (pid_ > 0 && !reaped_) ::kill(pid_, SIGKILL);
}

int Subprocess::wait() {
    if (reaped_ || pid_ <= 0) return status_;
    int raw = 0;
    // Retries on EINTR; any other waitpid failure is treated as reaped with status -1, so later
    // calls return at once.
    while (::waitpid(pid_, &raw, 0) < 0) {
        if (errno != EINTR) {
            reaped_ = true;
            status_ = -1;
            return status_;
        }
    }
    reaped_ = true;
    // A normal exit with code 2 gives 2; a child ended by SIGKILL (9) gives -9.
    status_ = WIFSIGNALED(raw) ? -WTERMSIG(raw) : WEXITSTATUS(raw);
    return status_;
}

}  // namespace zevro::platform
