#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/Clocks.h"

namespace zevro::platform {

/// A clock whose time moves only when a test says so. Unlike `VirtualClock`
/// nothing ever moves it on its own: a sleeper or a deadline wait returns
/// only once `advance` or `set` has reached its deadline (or, for a wait,
/// once its condition holds). Its wall clock runs in step from a fixed origin.
class ManualClock final : public TimeSource, public Clocks {
public:
    explicit ManualClock(double start = 1000.0, double wallOrigin = 1.7e9);

    double now() override;
    void sleepUntil(double deadline) override;
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
                   const std::function<bool()>& ready) override;

    double monotonicNow() override { return now(); }
    double wallNow() override;

    /// Moves time forward by `seconds` (never backwards).
    void advance(double seconds);
    /// Moves time forward to `time` (an earlier time changes nothing).
    void set(double time);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    const double start_;
    const double wallOrigin_;
    double now_;
};

/// Installs a fresh manual clock for the lifetime of the object.
class ScopedManualClock {
public:
    explicit ScopedManualClock(double start = 1000.0);
    ~ScopedManualClock();
    ScopedManualClock(const ScopedManualClock&) = delete;
    ScopedManualClock& operator=(const ScopedManualClock&) = delete;
    ManualClock& clock() { return *clock_; }
    const std::shared_ptr<ManualClock>& shared() const { return clock_; }

private:
    std::shared_ptr<ManualClock> clock_;
    std::shared_ptr<TimeSource> previous_;
};

}  // namespace zevro::platform
