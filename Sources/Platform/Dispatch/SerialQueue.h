#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace zevro::platform {

/// A labelled FIFO queue served by one worker thread ("zevro.engine" and the
/// like). `sync` from the queue's own thread would deadlock and is refused.
class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }
    void async(std::function<void()> task);
    /// Runs `task` on the queue and waits for it; rethrows what it throws.
    /// Throws std::logic_error when called from the queue's own thread.
    void sync(const std::function<void()>& task);
    /// True on the queue's worker thread.
    bool isCurrent() const;

private:
    void serve();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable available_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace zevro::platform
