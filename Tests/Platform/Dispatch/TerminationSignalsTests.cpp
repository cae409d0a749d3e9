/*
 * Each case forks a child that registers termination actions and then sends itself a termination
 * signal; the actions write one byte each to a pipe that the parent reads after the child ends.
 * The first test checks, for SIGTERM, SIGINT and SIGHUP, that the actions run in registration
 * order and that the signal still ends the process. The second checks that SIGTERM set to be
 * ignored beforehand stays ignored and runs no action.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "Platform/Dispatch/TerminationSignals.h"
#include "Support/ChildProcess.h"

using namespace zevro::platform;
using namespace zevro::testing_support;

namespace {

/// What the child's termination actions reported through a pipe.
std::string reported(int readEnd) {
    std::string text;
    char c = 0;
    while (::read(readEnd, &c, 1) == 1) text += c;
    return text;
}

TEST(TerminationSignals, ActionsRunThenTheSignalEndsTheProcess) {
    ZEVRO_SKIP_IF_FORK_UNSUPPORTED();
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const ChildEnd end = runInChild([&]() -> int {
            ::close(pipeFds[0]);
            ::signal(signal, SIG_DFL);
            TerminationSignals::onTermination([&] { [[maybe_unused]] auto n = ::write(pipeFds[1], "a", 1); });
            TerminationSignals::onTermination([&] { [[maybe_unused]] auto n = ::write(pipeFds[1], "b", 1); });
            ::kill(::getpid(), signal);
            // The child must not return normally: the signal itself is expected to end it.
            for (;;) ::pause();
        });
        ::close(pipeFds[1]);
        // Ending by the sent signal shows that its default action was taken after the actions ran.
        EXPECT_EQ(end.signal, signal) << "exit code " << end.exitCode;
        EXPECT_EQ(reported(pipeFds[0]), "ab");
        ::close(pipeFds[0]);
    }
}

TEST(TerminationSignals, AnIgnoredSignalStaysIgnored) {
    ZEVRO_SKIP_IF_FORK_UNSUPPORTED();
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const ChildEnd end = runInChild([&]() -> int {
        ::close(pipeFds[0]);
        ::signal(SIGTERM, SIG_IGN);
        TerminationSignals::onTermination([&] { [[maybe_unused]] auto n = ::write(pipeFds[1], "a", 1); });
        ::kill(::getpid(), SIGTERM);
        return 0;
    });
    ::close(pipeFds[1]);
    // The ignored signal did not end the child, which returned normally.
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_EQ(reported(pipeFds[0]), "");
    ::close(pipeFds[0]);
}

}  // namespace
