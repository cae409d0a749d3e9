#pragma once

#include <memory>

namespace zevro::platform {

/// The two clocks timer-driven code reads, behind one interface so tests
/// can hand in their own: monotonic seconds (watchdogs, steps, debounces)
/// and wall-clock seconds since the Unix epoch (stamps only).
class Clocks {
public:
    virtual ~Clocks() = default;
    virtual double monotonicNow() = 0;
    virtual double wallNow() = 0;

    /// The process's clocks: the installed `Clock` and the system's wall clock.
    static std::shared_ptr<Clocks> system();
};

}  // namespace zevro::platform
