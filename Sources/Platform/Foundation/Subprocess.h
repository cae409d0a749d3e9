#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zevro::platform {

/// A child program whose standard output the caller reads through a pipe;
/// its standard input and error are /dev/null. The child is killed and
/// reaped when the object goes while it still runs.
class Subprocess {
public:
    /// Starts `program` (looked up on PATH when it names no folder) with
    /// `arguments`. Throws std::system_error when it cannot be started
    /// (ENOENT for a program that does not exist).
    Subprocess(const std::string& program, const std::vector<std::string>& arguments);
    ~Subprocess();
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;

    /// The read end of the child's standard output.
    int outputFD() const { return output_; }
    /// Reads the child's standard output until it is closed. Throws
    /// std::system_error on a read error.
    std::string readOutputToEnd();
    /// Asks the child to end (SIGTERM).
    void terminate();
    /// Ends the child at once (SIGKILL).
    void kill();
    /// Waits for the child to end: its exit status, or minus the signal
    /// that ended it. Later calls give the same answer.
    int wait();

private:
    pid_t pid_ = -1;
    int output_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

}  // namespace zevro::platform
