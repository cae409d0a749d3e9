#pragma once

#include <condition_variable>
#include <mutex>

namespace zevro::platform {

/// Counting semaphore whose timed waits follow the installed `Clock`, so a
/// 20-second timeout costs no real time under a virtual clock.
class Semaphore {
public:
    explicit Semaphore(int initial = 0) : count_(initial) {}
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void signal();
    void wait();
    /// True when a signal was taken before `seconds` passed.
    bool waitFor(double seconds);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int count_;
};

}  // namespace zevro::platform
