/*
 * Holds the process-wide time source behind Clock: a steady_clock source by default, replaced
 * through `install()`, and VirtualClock for tests. Each static Clock method takes the current
 * source under a mutex and then calls it outside that mutex, so an install during a wait only
 * affects later calls. VirtualClock records the deadline of every pending sleep and wait in a
 * multiset. It moves time only to the earliest of them: at once for a sleeper, or after a real
 * grace period with no change for a waiter.
 */
#include "Platform/Dispatch/Clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace zevro::platform {
namespace {

class MonotonicClock final : public TimeSource {
public:
    double now() override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    void sleepUntil(double deadline) override {
        const double remaining = deadline - now();
        if (remaining > 0) {
            std::this_thread::sleep_for(std::chrono::duration<double>(remaining));
        }
    }
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
                   const std::function<bool()>& ready) override {
        const double remaining = deadline - now();
        // A deadline already past is clamped to zero remaining, so `wait_until` still checks
        // `ready()` once. With its predicate, `wait_until` returns the predicate's value at
        // timeout.
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(remaining > 0 ? remaining : 0));
        return cv.wait_until(lock, until, ready);
    }
};

struct Installed {
    std::mutex mutex;
    std::shared_ptr<TimeSource> source = std::make_shared<MonotonicClock>();
};

// Never destroyed: threads that outlive main (the preference writer, detached
// watchers) may still read the time while the process exits.
Installed& installed() {
    static Installed* instance = new Installed;
    return *instance;
}

// How often virtual waiters look again at time and at each other's deadlines.
constexpr auto kPoll = std::chrono::milliseconds(1);
// Long enough for a thread that is being started under load to register its
// own deadline before a waiter concludes that nothing will happen.
constexpr auto kIdleGrace = std::chrono::milliseconds(100);

}  // namespace

double Clock::now() { return current()->now(); }

void Clock::sleepFor(double seconds) {
    auto source = current();
    // Negative and NaN durations both fail the `> 0` test and sleep for zero.
    source->sleepUntil(source->now() + (seconds > 0 ? seconds : 0));
}

void Clock::sleepUntil(double deadline) { current()->sleepUntil(deadline); }

bool Clock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
                      const std::function<bool()>& ready) {
    return current()->waitUntil(lock, cv, deadline, ready);
}

void Clock::install(std::shared_ptr<TimeSource> source) {
    Installed& state = installed();
    std::lock_guard guard(state.mutex);
    state.source = source ? std::move(source) : std::make_shared<MonotonicClock>();
}

std::shared_ptr<TimeSource> Clock::current() {
    Installed& state = installed();
    std::lock_guard guard(state.mutex);
    // Returns a shared_ptr copy, so a source that is swapped out stays alive while a caller still
    // uses it.
    return state.source;
}

VirtualClock::VirtualClock(double start) : now_(start) {}

double VirtualClock::now() {
    std::lock_guard guard(mutex_);
    return now_;
}

void VirtualClock::advance(double seconds) {
    // Written as `!(seconds > 0)` so NaN is rejected too.
    if (!(seconds > 0)) {
        return;
    }
    {
        std::lock_guard guard(mutex_);
        now_ += seconds;
    }
    changed_.notify_all();
}

int VirtualClock::sleepCount() {
    std::lock_guard guard(mutex_);
    return sleeps_;
}

void VirtualClock::sleepUntil(double deadline) {
    std::unique_lock guard(mutex_);
    ++sleeps_;
    auto entry = deadlines_.insert(deadline);
    while (now_ < deadline) {
        // Our own entry is in the set, so `begin >= deadline` means nobody is due earlier. With
        // sleepers at 1005 and 1010 from 1000, the first jumps to 1005 and leaves, and the second
        // then finds itself earliest and jumps to 1010.
        if (*deadlines_.begin() >= deadline) {
            // Nobody is due earlier: time moves straight to this deadline.
            now_ = deadline;
            changed_.notify_all();
            break;
        }
        // Otherwise, poll until an earlier sleeper or `advance()` moves time.
        changed_.wait_for(guard, kPoll);
    }
    deadlines_.erase(entry);
    // Waking after the erase lets the other sleepers check whether they are now the earliest.
    changed_.notify_all();
}

bool VirtualClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
                             const std::function<bool()>& ready) {
    {
        std::lock_guard guard(mutex_);
        deadlines_.insert(deadline);
    }
    // `mutex_` is only taken briefly here, never while waiting on `cv`, whose mutex the caller's
    // `lock` holds.
    auto idleSince = std::chrono::steady_clock::now();
    double lastSeen = now();
    bool result = false;
    for (;;) {
        if (ready()) {
            result = true;
            break;
        }
        const double current = now();
        if (current >= deadline) {
            break;
        }
        if (current != lastSeen) {
            lastSeen = current;
            idleSince = std::chrono::steady_clock::now();
        }
        cv.wait_for(lock, kPoll);
        // With a lone waiter due at 1002 from 1000, about 100 ms of real time with no change sets
        // `now_` to 1002. The next pass then returns false unless `ready()` became true.
        if (std::chrono::steady_clock::now() - idleSince >= kIdleGrace) {
            std::lock_guard guard(mutex_);
            // Time that moved since we last looked means something happened:
            // the grace period starts again instead of jumping past it.
            if (now_ == lastSeen && now_ < deadline && *deadlines_.begin() >= deadline) {
                now_ = deadline;
                changed_.notify_all();
            }
        }
    }
    std::lock_guard guard(mutex_);
    // Removes one entry equal to our deadline; equal values are interchangeable.
    deadlines_.erase(deadlines_.find(deadline));
    changed_.notify_all();
    return result;
}

ScopedVirtualClock::ScopedVirtualClock()
    : clock_(std::make_shared<VirtualClock>()), previous_(Clock::current()) {
    Clock::install(clock_);
}

ScopedVirtualClock::~ScopedVirtualClock() { Clock::install(previous_); }

}  // namespace zevro::platform
