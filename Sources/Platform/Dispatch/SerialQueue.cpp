/*
 * Runs labelled tasks one at a time, either on its own worker thread in serve or, in manual mode,
 * on whichever thread calls drain or sync. Immediate tasks wait in the tasks_ FIFO and delayed
 * ones in delayed_ with a due time and sequence number, both taken under mutex_, due delayed work
 * first. after returns a Cancellable sharing an atomic flag that is checked when the task is taken
 * and again just before it runs. manualRunner_ marks the thread running manual-mode tasks, so
 * isCurrent and sync's refusal work without a worker.
 */
#include "Platform/Dispatch/SerialQueue.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "Platform/Dispatch/Clock.h"


namespace zevro::platform {

SerialQueue::SerialQueue(std::string label, Mode mode) : label_(std::move(label)), mode_(mode) {
    // Only worker mode gets a thread; in manual mode worker_ stays unjoinable and the destructor
    // skips it.
    if (mode_ == Mode::worker) worker_ = std::thread([this] { serve(); });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    available_.notify_one();
    if (worker_.joinable()) {
        // A task that destroys its own queue is running on the worker, which cannot join itself.
        if (isCurrent()) {
            worker_.detach();
        } else {
            worker_.join();
        }
    }
}

void SerialQueue::async(std::function<void()> task) {
    {
        std::lock_guard guard(mutex_);
        tasks_.push_back(std::move(task));
    }
    available_.notify_one();
}

Cancellable SerialQueue::after(double seconds, std::function<void()> task) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard guard(mutex_);
        // Negative delays clamp to now. The sequence number orders entries with equal due times by
        // posting order.
        delayed_.push_back({Clock::now() + std::max(0.0, seconds), ++delayedSequence_, std::move(task), cancelled});
    }
    available_.notify_one();
    return Cancellable{cancelled};
}

bool SerialQueue::takeDueDelayed(std::function<void()>& task) {
    // Cancelled entries are dropped first so they never count as the earliest due time.
    std::erase_if(delayed_, [](const Delayed& d) { return d.cancelled->load(); });
    if (delayed_.empty()) return false;
    const auto first = std::min_element(delayed_.begin(), delayed_.end(), [](const Delayed& a, const Delayed& b) {
        return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
    });
    if (first->due > Clock::now()) return false;
    // The flag is read again at run time, so a cancel between taking and running still takes
    // effect.
    task = [work = std::move(first->work), cancelled = first->cancelled] {
        if (!cancelled->load()) work();
    };
    delayed_.erase(first);
    return true;
}

void SerialQueue::sync(const std::function<void()>& task) {
    if (isCurrent()) {
        throw std::logic_error("SerialQueue " + label_ + ": sync called from its own thread");
    }
    if (mode_ == Mode::manual) {
        // Earlier queued tasks run first, so the task sees all of them done, as it would behind a
        // worker.
        drain();
        // Marking this thread as runner makes a nested sync from inside task hit the isCurrent
        // refusal.
        const std::thread::id previous = manualRunner_.exchange(std::this_thread::get_id());
        try {
            task();
        } catch (...) {
            manualRunner_ = previous;
            throw;
        }
        manualRunner_ = previous;
        return;
    }
    // These locals stay valid for the queued task because this call does not return until done is
    // set.
    std::mutex doneMutex;
    std::condition_variable doneCv;
    bool done = false;
    std::exception_ptr failure;
    async([&] {
        try {
            task();
        } catch (...) {
            failure = std::current_exception();
        }
        // done is set and notified under doneMutex, so the waiter cannot return and destroy these
        // locals while the notify is still running.
        std::lock_guard guard(doneMutex);
        done = true;
        doneCv.notify_one();
    });
    std::unique_lock lock(doneMutex);
    doneCv.wait(lock, [&] { return done; });
    if (failure) std::rethrow_exception(failure);
}

bool SerialQueue::isCurrent() const {
    const std::thread::id self = std::this_thread::get_id();
    if (mode_ == Mode::manual) return manualRunner_.load() == self;
    return self == worker_.get_id();
}

bool SerialQueue::takeNext(std::function<void()>& task) {
    std::lock_guard guard(mutex_);
    // Due delayed work goes before immediate work, the same order serve uses.
    if (!delayed_.empty() && takeDueDelayed(task)) return true;
    if (tasks_.empty()) return false;
    task = std::move(tasks_.front());
    tasks_.pop_front();
    return true;
}

std::size_t SerialQueue::drain() {
    if (mode_ != Mode::manual) throw std::logic_error("SerialQueue " + label_ + ": drain needs manual mode");
    const std::thread::id previous = manualRunner_.exchange(std::this_thread::get_id());
    std::size_t ran = 0;
    std::function<void()> task;
    while (takeNext(task)) {
        task();
        ++ran;
    }
    // Restoring the previous runner keeps the outer marking when a drain is nested inside sync or
    // another drain.
    manualRunner_ = previous;
    return ran;
}

void SerialQueue::serve() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                // Due delayed work goes first, so a steady stream of immediate
                // tasks cannot hold back timers.
                if (!stopping_ && !delayed_.empty() && takeDueDelayed(task)) break;
                if (!tasks_.empty()) {
                    task = std::move(tasks_.front());
                    tasks_.pop_front();
                    break;
                }
                if (stopping_) return;  // everything queued has run; delayed work is dropped
                double nextDue = std::numeric_limits<double>::infinity();
                for (const auto& d : delayed_) nextDue = std::min(nextDue, d.due);
                // Every after() bumps delayedSequence_, so a new timer wakes this wait and nextDue
                // is recomputed.
                const auto sequence = delayedSequence_;
                auto woken = [&] { return stopping_ || !tasks_.empty() || delayedSequence_ != sequence; };
                if (nextDue == std::numeric_limits<double>::infinity()) {
                    available_.wait(lock, woken);
                } else {
                    // The wait is timed by the installed Clock, not real time.
                    Clock::waitUntil(lock, available_, nextDue, woken);
                }
            }
        }
        // mutex_ is released here, so the task may post to this same queue.
        task();
    }
}

}  // namespace zevro::platform
