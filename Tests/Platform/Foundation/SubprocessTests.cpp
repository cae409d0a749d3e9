/*
 * Runs real programs through Subprocess. Standard output is collected to end of stream, and wait()
 * reports the exit status. A missing program throws ENOENT from the constructor, and terminate()
 * ends a running child.
 */
#include "Platform/Foundation/Subprocess.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <system_error>

namespace zevro::platform {
namespace {

TEST(Subprocess, ReadsStandardOutputAndExitStatus) {
    Subprocess child("sh", {"-c", "printf 'one\\ntwo'; echo oops >&2; exit 3"});
    // Only standard output is returned; the "oops" written to standard error is not part of it.
    EXPECT_EQ(child.readOutputToEnd(), "one\ntwo");
    EXPECT_EQ(child.wait(), 3);
    // A second wait returns the same status again.
    EXPECT_EQ(child.wait(), 3);
}

TEST(Subprocess, MissingProgramThrowsNotFound) {
    try {
        Subprocess child("zevro-no-such-program-here", {});
        FAIL() << "started a program that does not exist";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
    }
}

TEST(Subprocess, TerminateEndsALongRunningChild) {
    Subprocess child("sleep", {"30"});
    child.terminate();
    // A child ended by a signal reports the negated signal number.
    EXPECT_EQ(child.wait(), -SIGTERM);
    EXPECT_EQ(child.readOutputToEnd(), "");
}

}  // namespace
}  // namespace zevro::platform
