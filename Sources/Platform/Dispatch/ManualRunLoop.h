#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "Platform/Dispatch/ManualClock.h"

namespace zevro::platform {

class VirtualClock;

/// Drives the main queue by hand for tests: nothing runs until the test
/// calls one of the run operations, which run the due tasks on the calling
/// thread and move time forward task by task, so a task scheduled from a
/// task keeps its exact due time. Tasks run in order of due time, tasks due
/// at the same time in the order they were posted. Clears the main queue on
/// construction and destruction.
class ManualRunLoop {
public:
    /// Installs its own manual clock for its lifetime.
    ManualRunLoop();
    /// Steps `clock` (already installed) instead: for tests whose other
    /// threads rely on a virtual clock's own waits.
    explicit ManualRunLoop(VirtualClock& clock);
    ~ManualRunLoop();
    ManualRunLoop(const ManualRunLoop&) = delete;
    ManualRunLoop& operator=(const ManualRunLoop&) = delete;

    double now() const;
    /// Runs what is due now, including what those tasks post for now.
    std::size_t runDue();
    /// Moves time forward by `seconds`, running every task due by then.
    std::size_t advance(double seconds);
    /// Moves time to `deadline` (absolute), running every task due by then.
    std::size_t runUntilDeadline(double deadline);
    /// Runs until no task waits, moving time as far as the last one but never
    /// more than `limit` seconds (a repeating timer never lets the queue empty).
    std::size_t runUntilIdle(double limit = 60.0);
    /// Tasks waiting, due or not.
    std::size_t pendingCount() const;

private:
    std::unique_ptr<ScopedManualClock> ownClock_;
    std::function<void(double)> moveTo_;
};

}  // namespace zevro::platform
