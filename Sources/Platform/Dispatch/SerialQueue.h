#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Dispatch/MainQueue.h"

namespace zevro::platform {

/// A labelled FIFO queue served by one worker thread ("zevro.engine" and the
/// like). `sync` from the queue's own thread would deadlock and is refused.
/// In manual mode (tests) there is no worker: tasks wait until `drain`, and
/// `sync` first drains what was queued before it, then runs its task, on the
/// calling thread.
class SerialQueue {
public:
    enum class Mode { worker, manual };

    explicit SerialQueue(std::string label, Mode mode = Mode::worker);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }
    void async(std::function<void()> task);
    /// Runs `task` on the queue `seconds` from now (by the installed `Clock`)
    /// unless cancelled first. Delayed tasks still waiting when the queue is
    /// destroyed never run.
    Cancellable after(double seconds, std::function<void()> task);
    /// Runs `task` on the queue and waits for it; rethrows what it throws.
    /// Throws std::logic_error when called from the queue's own thread.
    void sync(const std::function<void()>& task);
    /// True on the queue's worker thread, and in manual mode on the thread
    /// running its tasks.
    bool isCurrent() const;
    Mode mode() const { return mode_; }
    /// Manual mode: runs every queued task and every delayed one due by the
    /// `Clock`, including what they queue, on the calling thread; returns how
    /// many ran. Throws std::logic_error on a queue with a worker.
    std::size_t drain();

private:
    struct Delayed {
        double due;
        std::uint64_t sequence;
        std::function<void()> work;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    void serve();
    bool takeDueDelayed(std::function<void()>& task);
    bool takeNext(std::function<void()>& task);

    std::string label_;
    Mode mode_;
    std::atomic<std::thread::id> manualRunner_{};
    std::mutex mutex_;
    std::condition_variable available_;
    std::deque<std::function<void()>> tasks_;
    std::vector<Delayed> delayed_;
    std::uint64_t delayedSequence_ = 0;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace zevro::platform
