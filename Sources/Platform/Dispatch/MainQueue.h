#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zevro::platform {

/// Handle of a scheduled task; `cancel` keeps it from running if it has not
/// started yet.
class Cancellable {
public:
    Cancellable() = default;
    void cancel() const {
        if (flag_) flag_->store(true);
    }
    bool isCancelled() const { return flag_ && flag_->load(); }

private:
    friend class MainQueue;
    friend class SerialQueue;
    explicit Cancellable(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
    std::shared_ptr<std::atomic<bool>> flag_;
};

/// The application's main queue. Tasks run in order on the main thread: in
/// the GLib main loop (`run`) in production, or when a test calls `drain`.
/// Delayed tasks follow the installed `Clock`, so virtual time drives them.
class MainQueue {
public:
    static MainQueue& shared();

    void async(std::function<void()> task);
    Cancellable after(double seconds, std::function<void()> task);

    /// True on the process's main thread (the thread that started the program).
    static bool isMainThread();

    /// Runs every task that is due now, including tasks queued while draining;
    /// returns how many ran. For tests and nested waits on the main thread.
    std::size_t drain();
    /// Number of tasks waiting (due or not).
    std::size_t pendingCount();
    /// Drops every waiting task (tests start clean).
    void removeAll();
    /// Due time of the earliest waiting task (by the `Clock`); infinity when
    /// none waits. Lets a test driver step virtual time task by task.
    double nextDue();

    /// Runs the GLib main loop until `quit`.
    void run();
    void quit();

private:
    MainQueue();
    struct Task {
        double due;
        std::uint64_t sequence;
        std::function<void()> work;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    // Orders the delayed heap so its front is the earliest (due, sequence).
    struct Later {
        bool operator()(const Task& a, const Task& b) const {
            return a.due != b.due ? a.due > b.due : a.sequence > b.sequence;
        }
    };
    bool popDue(Task& task);
    /// Runs due tasks until `limit` were taken (cancelled ones included).
    std::size_t runDue(std::size_t limit);
    void wake();

    std::mutex mutex_;
    // Immediate tasks run before any delayed one, in the order they came;
    // both sides give up their next task in O(log n) or better.
    std::deque<Task> immediate_;
    std::vector<Task> delayed_;
    std::uint64_t sequence_ = 0;
    void* loop_ = nullptr;
    void* source_ = nullptr;
    friend struct MainQueueSourceAccess;
};

}  // namespace zevro::platform
