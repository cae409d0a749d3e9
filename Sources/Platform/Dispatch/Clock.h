#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

namespace zevro::platform {

/// The one time source of the program. Production reads the monotonic clock;
/// tests install a `VirtualClock`, under which sleeps, deadline waits and
/// semaphore timeouts cost no real time. Times are seconds on a monotonic
/// scale with an arbitrary origin.
class TimeSource {
public:
    virtual ~TimeSource() = default;
    virtual double now() = 0;
    virtual void sleepUntil(double deadline) = 0;
    /// Waits on `cv` (with `lock` held by the caller on `cv`'s mutex) until
    /// `ready()` or `deadline`; returns `ready()`.
    virtual bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
                           const std::function<bool()>& ready) = 0;
};

/// Static facade over the installed time source.
class Clock {
public:
    static double now();
    static void sleepFor(double seconds);
    static void sleepUntil(double deadline);
    static bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
                          const std::function<bool()>& ready);
    /// Installs a source; nullptr restores the monotonic clock.
    static void install(std::shared_ptr<TimeSource> source);
    static std::shared_ptr<TimeSource> current();
};

/// Virtual time for tests. A sleeper whose deadline is the earliest pending
/// one moves time forward at once; a thread waiting for a signal moves time to
/// its deadline only when its deadline is the earliest and nothing has
/// happened for a short real grace period. Threads doing real work are thus
/// never overtaken by time, and timeouts cost only the grace period.
class VirtualClock final : public TimeSource {
public:
    explicit VirtualClock(double start = 1000.0);

    double now() override;
    void sleepUntil(double deadline) override;
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
                   const std::function<bool()>& ready) override;

    /// Moves time forward by `seconds` (never backwards).
    void advance(double seconds);
    /// Number of sleeps taken, for tests that count settles.
    int sleepCount();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    double now_;
    int sleeps_ = 0;
    std::multiset<double> deadlines_;
};

/// Installs a fresh virtual clock for the lifetime of the object.
class ScopedVirtualClock {
public:
    ScopedVirtualClock();
    ~ScopedVirtualClock();
    VirtualClock& clock() { return *clock_; }

private:
    std::shared_ptr<VirtualClock> clock_;
    std::shared_ptr<TimeSource> previous_;
};

}  // namespace zevro::platform
