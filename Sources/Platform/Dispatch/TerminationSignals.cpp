#include "Platform/Dispatch/TerminationSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

namespace zevro::platform {
namespace {

// SIGHUP too: a closed terminal or session ends the program like a stop request.
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Read by the handler: plain atomics, no locks.
std::atomic<pid_t> handlingProcess{0};
std::atomic<int> wakeFd{-1};
int watchFd = -1;  // the watcher's end, under the state's mutex

void onSignal(int signal) {
    const int saved = errno;
    const int fd = wakeFd.load();
    if (::getpid() != handlingProcess.load() || fd < 0) {
        // A forked child that never installed its own watcher: stop as usual.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    } else {
        const unsigned char number = static_cast<unsigned char>(signal);
        [[maybe_unused]] const ssize_t ignored = ::write(fd, &number, 1);
    }
    errno = saved;
}

struct State {
    std::mutex mutex;
    std::vector<std::function<void()>> actions;
};

// Never destroyed: the watcher may still run while the process exits.
State& state() {
    static State* instance = new State;
    return *instance;
}

[[noreturn]] void stopLikeTheSignal(int signal) {
    ::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

void watch(int readFd) {
    for (;;) {
        unsigned char number = 0;
        const ssize_t n = ::read(readFd, &number, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1) return;
        std::vector<std::function<void()>> actions;
        {
            std::lock_guard guard(state().mutex);
            actions = state().actions;
        }
        for (const auto& action : actions) action();
        stopLikeTheSignal(number);
    }
}

}  // namespace

void TerminationSignals::install() {
    std::lock_guard guard(state().mutex);
    if (handlingProcess.load() == ::getpid()) return;
    // In a forked child: the parent's pipe, whose watcher did not come along.
    const int oldFd = wakeFd.exchange(-1);
    if (oldFd >= 0) ::close(oldFd);
    if (watchFd >= 0) ::close(watchFd);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    watchFd = fds[0];
    // A full pipe must never block the handler; one byte per signal is enough.
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    wakeFd.store(fds[1]);
    handlingProcess.store(::getpid());
    std::thread(watch, fds[0]).detach();
    for (const int signal : kSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0) continue;
        const bool ours = current.sa_handler == onSignal;
        if (current.sa_handler != SIG_DFL && !ours) continue;
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
}

void TerminationSignals::onTermination(std::function<void()> action) {
    {
        std::lock_guard guard(state().mutex);
        state().actions.push_back(std::move(action));
    }
    install();
}

}  // namespace zevro::platform
