/*
 * Keeps a test-controlled time under a mutex. Only advance and set move now_, and only forward;
 * each then wakes every sleepUntil caller through changed_. waitUntil waits on the caller's
 * condition variable, which nothing here signals, so it polls the time. ScopedManualClock installs
 * a new clock as the current Clock and restores the previous one on destruction.
 */
#include "Platform/Dispatch/ManualClock.h"

#include <algorithm>
#include <chrono>

namespace zevro::platform {
namespace {
// A waiter re-reads the time this often: the caller's condition variable is
// not ours to signal when time moves.
constexpr auto pollInterval = std::chrono::milliseconds(1);
}  // namespace

ManualClock::ManualClock(double start, double wallOrigin) : start_(start), wallOrigin_(wallOrigin), now_(start) {}

double ManualClock::now() {
    std::lock_guard guard(mutex_);
    return now_;
}

// Wall time moves exactly as far as the clock does: with start 1000 and origin 1.7e9, a now of
// 1005 gives 1.7e9 + 5.
double ManualClock::wallNow() { return wallOrigin_ + (now() - start_); }

void ManualClock::sleepUntil(double deadline) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return now_ >= deadline; });
}

bool ManualClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
                            const std::function<bool()>& ready) {
    for (;;) {
        if (ready()) return true;
        // Past the deadline, ready is checked once more, so a condition that became true during
        // the last poll still counts as success.
        if (now() >= deadline) return ready();
        cv.wait_for(lock, pollInterval);
    }
}

void ManualClock::advance(double seconds) {
    // The negated test also turns away NaN, zero and negative steps.
    if (!(seconds > 0)) return;
    {
        std::lock_guard guard(mutex_);
        now_ += seconds;
    }
    changed_.notify_all();
}

void ManualClock::set(double time) {
    {
        std::lock_guard guard(mutex_);
        now_ = std::max(now_, time);
    }
    changed_.notify_all();
}

ScopedManualClock::ScopedManualClock(double start)
    : clock_(std::make_shared<ManualClock>(start)), previous_(Clock::current()) {
    Clock::install(clock_);
}

ScopedManualClock::~ScopedManualClock() { Clock::install(previous_); }

}  // namespace zevro::platform
